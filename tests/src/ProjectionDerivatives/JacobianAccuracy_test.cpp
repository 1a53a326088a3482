// The four closed-form Jacobians against two independent derivatives of
// their models on 10^4 random inputs each (increments shorter than 0.9,
// reference quaternions of length 0.7 to 1.3, imaged points 0.3 to 3 in
// front, randomInputs()): automatic differentiation of the model templates
// (Eigen's AutoDiffScalar over double, exact up to rounding) and central
// differences of the models with the step h = 1e-6 max(1, |x|).
//
// Both are judged relative to the largest entry of the Jacobian. The
// differences are taken on the long double instantiation of the models: in
// double the models' own rounding, a few units in the last place of |X| or
// |u| divided by 2h, is already 1e-10 to 5e-10 of the largest entry. What is
// left is the truncation error h^2 |f'''| / 6, below 2e-10 on this domain.
// The principal point is kept within one image unit: it shifts the image
// models' values but enters no derivative (the invariants test shows that
// bit for bit).
#include "tests/src/ProjectionDerivatives/ModelHarness.h"

#include <gtest/gtest.h>

#include <Eigen/Core>
#include <unsupported/Eigen/AutoDiff>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace kyrtest::projection;

namespace {

constexpr int kSamples = 10000;

using Dual = Eigen::AutoDiffScalar<Eigen::Matrix<double, 15, 1>>;

std::vector<double> automaticJacobian(Fn jacobian, const Inputs& in)
{
    ModelInputs<Dual> x = convert<Dual>(in);
    const std::vector<Dual*> params = columnParameters(jacobian, x);
    for (std::size_t c = 0; c < params.size(); ++c) params[c]->derivatives()[static_cast<int>(c)] = 1.0;
    const Fn model = modelOf(jacobian);
    Dual y[3];
    evaluate(model, x, y);
    const int m = rows(model);
    std::vector<double> J(static_cast<std::size_t>(m) * params.size());
    for (std::size_t c = 0; c < params.size(); ++c)
        for (int r = 0; r < m; ++r) J[m * c + static_cast<std::size_t>(r)] = y[r].derivatives()[static_cast<int>(c)];
    return J;
}

template <class T>
std::vector<double> centralDifferences(Fn jacobian, const Inputs& in)
{
    ModelInputs<T> x = convert<T>(in);
    const std::vector<T*> params = columnParameters(jacobian, x);
    const Fn model = modelOf(jacobian);
    const int m = rows(model);
    std::vector<double> J(static_cast<std::size_t>(m) * params.size());
    for (std::size_t c = 0; c < params.size(); ++c) {
        T* p = params[c];
        const T x0 = *p;
        const T h = T(1e-6) * std::max(T(1.0), std::abs(x0));
        T plus[3], minus[3];
        *p = x0 + h;
        const T up = *p;
        evaluate(model, x, plus);
        *p = x0 - h;
        const T down = *p;
        evaluate(model, x, minus);
        *p = x0;
        for (int r = 0; r < m; ++r)
            J[m * c + static_cast<std::size_t>(r)] = static_cast<double>((plus[r] - minus[r]) / (up - down));
    }
    return J;
}

// The largest difference relative to the largest entry of `reference`.
double relativeError(const std::vector<double>& got, const std::vector<double>& reference)
{
    double largest = 0.0, diff = 0.0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        largest = std::max(largest, std::abs(reference[i]));
        diff = std::max(diff, std::abs(got[i] - reference[i]));
    }
    return diff / largest;
}

class JacobianAccuracy : public ::testing::TestWithParam<Fn> {};

TEST_P(JacobianAccuracy, MatchesAutomaticAndCentralDifferences)
{
    const Fn jacobian = GetParam();
    std::mt19937_64 rng(5200 + static_cast<int>(jacobian));
    double worstAutomatic = 0.0, worstDifferences = 0.0;
    for (int s = 0; s < kSamples; ++s) {
        const Inputs in = randomInputs(rng, isExtended(jacobian));
        const std::vector<double> J = evaluate(jacobian, in);
        const double automatic = relativeError(J, automaticJacobian(jacobian, in));
        const double differences = relativeError(centralDifferences<long double>(jacobian, in), J);
        ASSERT_LE(automatic, 1e-13) << "sample " << s;
        ASSERT_LE(differences, 2e-10) << "sample " << s;
        worstAutomatic = std::max(worstAutomatic, automatic);
        worstDifferences = std::max(worstDifferences, differences);
    }
    RecordProperty("worst_relative_to_autodiff", std::to_string(worstAutomatic));
    RecordProperty("worst_relative_to_central_differences", std::to_string(worstDifferences));
    std::printf("%s: worst relative error %.2e against autodiff, %.2e against central differences\n",
                name(jacobian), worstAutomatic, worstDifferences);
}

INSTANTIATE_TEST_SUITE_P(ExtendedCameraModel, JacobianAccuracy, ::testing::ValuesIn(kJacobians),
                         [](const ::testing::TestParamInfo<Fn>& info) { return std::string(name(info.param)); });

} // namespace
