// The value types of the extended bundle: parameter layout, gather and
// scatter, the step guard, the sparse derivative rows, the robust weights,
// the equation counts and the result record.
#include "src/FactoryCalibration/EquationsExt.h"
#include "src/FactoryCalibration/VariablesExt.h"

#include "TamLib/Models.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <sstream>

using namespace Tamv6m2p4i30t0;

namespace {

// nI = 1, nE = 3, nF = 2, nT = 4, unit reference quaternions, targets ahead
// of the frames; every v and t and every target active.
VariablesExt smallProblem()
{
    VariablesExt v;
    v.resize(1, 3, 2, 4);
    v.params.head<5>() << 100.0, 0.0, 0.0, 1.0, 0.0;
    for (int b = 0; b < 5; ++b) {
        const int first = v.idxExtrinsic(b);
        v.params.segment<4>(first + 6) << 1.0, 0.0, 0.0, 0.0;
        v.params.segment<3>(first + 3) << 0.01 * b, -0.02, (b >= 3 ? 0.5 : 0.0);
    }
    for (int j = 0; j < 4; ++j) v.params.segment<3>(v.idxTarget(j)) << 0.1 * j, 0.05, 0.0;
    int counter = 0;
    for (int p = 0; p < v.numVariables(); ++p) {
        const bool reference = p >= 5 && p < v.idxTarget(0) && (p - 5) % 10 >= 6;
        v.activeIndex[p] = (p < 5 || reference) ? -1 : counter++;
    }
    return v;
}

} // namespace

TEST(VariablesExt, LayoutOfTheParameterArray)
{
    const VariablesExt v = smallProblem();
    EXPECT_EQ(v.idxIntrinsic(0), 0);
    EXPECT_EQ(v.idxExtrinsic(2), 25);
    EXPECT_EQ(v.idxFrame(1), 45);
    EXPECT_EQ(v.idxTarget(0), 55);
    EXPECT_EQ(v.numVariables(), 67);
    EXPECT_EQ(v.numActive(), 5 * 6 + 12);
    const VariablesExt empty;
    EXPECT_EQ(empty.numVariables(), 0);
    EXPECT_EQ(empty.numActive(), 0);
}

TEST(VariablesExt, GatherAndScatterMoveOnlyActiveParameters)
{
    VariablesExt v = smallProblem();
    const Eigen::VectorXd before = v.params;
    v.scatter(v.gather());
    EXPECT_EQ(v.params, before);

    Eigen::VectorXd a = v.gather();
    a.setConstant(7.0);
    v.scatter(a);
    for (int p = 0; p < v.numVariables(); ++p)
        EXPECT_EQ(v.params[p], v.activeIndex[p] >= 0 ? 7.0 : before[p]) << p;

    VariablesExt fixed = smallProblem();
    fixed.activeIndex.setConstant(-1);
    EXPECT_EQ(fixed.gather().size(), 0);
    EXPECT_EQ(fixed.numActive(), 0);
}

TEST(VariablesExt, ValidateKeepsEveryRotationIncrementInTheUnitBall)
{
    const VariablesExt v = smallProblem();
    const int n = v.numActive();
    const int frame1v = v.activeIndex[v.idxFrame(1)];
    const int camera0v = v.activeIndex[v.idxExtrinsic(0)];
    struct Case {
        const char* what;
        int at;
        Eigen::Vector3d step;
        double factor;
    } cases[] = {
        {"zero step", camera0v, {0, 0, 0}, 1.0},
        {"a step to the ball's surface passes", camera0v, {1, 0, 0}, 1.0},
        {"2 along x: 0.7 gives 1.96, 0.49 gives 0.9604", camera0v, {2, 0, 0}, 0.49},
        {"the frames are guarded too", frame1v, {0, -2, 0}, 0.49},
        {"a little outside: one shortening", frame1v, {0, 0, 1.2}, 0.7},
    };
    for (const Case& c : cases) {
        Eigen::VectorXd step = Eigen::VectorXd::Zero(n);
        step.segment<3>(c.at) = c.step;
        EXPECT_DOUBLE_EQ(v.validate(step), c.factor) << c.what;
    }
    // A NaN step never fits: the factor falls below DBL_EPSILON after 102 shortenings.
    Eigen::VectorXd nan = Eigen::VectorXd::Zero(n);
    nan[camera0v] = std::numeric_limits<double>::quiet_NaN();
    const double s = v.validate(nan);
    EXPECT_LT(s, DBL_EPSILON);
    EXPECT_NEAR(s, std::pow(0.7, 102), 1e-30);
}

TEST(VariablesExt, SparseRowsHoldAnEntryForEveryActiveParameterTouched)
{
    VariablesExt v = smallProblem();
    // Fix frame 0's translation and target 2's Z.
    for (int i = 3; i < 6; ++i) v.activeIndex[v.idxFrame(0) + i] = -1;
    v.activeIndex[v.idxTarget(2) + 2] = -1;
    int counter = 0;
    for (int p = 0; p < v.numVariables(); ++p)
        if (v.activeIndex[p] >= 0) v.activeIndex[p] = counter++;

    const Eigen::Matrix<double, 2, 15> D = v.derivativeC(0, 1, 0, 2);
    const Eigen::SparseMatrix<double> L = v.derivativeCLine(0, 1, 0, 2);
    ASSERT_EQ(L.rows(), 2);
    ASSERT_EQ(L.cols(), v.numActive());
    // 6 of the camera, 3 of the frame (v only), 2 of the target (X, Y), per row.
    EXPECT_EQ(L.nonZeros(), 2 * 11);
    int cols[15];
    v.columnParametersC(1, 0, 2, cols);
    for (int c = 0; c < 15; ++c) {
        const int a = v.activeIndex[cols[c]];
        if (a < 0) continue;
        for (int r = 0; r < 2; ++r) EXPECT_EQ(L.coeff(r, a), D(r, c)) << r << "," << c;
    }
    // The 3-D form: three rows, the same columns.
    EXPECT_EQ(v.derivativeCLine(1, 0, 2).nonZeros(), 3 * 11);
    // Without an extrinsic set: the frame and the target only.
    EXPECT_EQ(v.derivativeLine(0, 0, 2).nonZeros(), 2 * 5);
    EXPECT_EQ(v.derivativeLine(0, 2).nonZeros(), 3 * 5);
}

TEST(VariablesExt, JacobianMatchesCentralDifferencesOfTheModel)
{
    VariablesExt v = smallProblem();
    v.params.segment<3>(v.idxExtrinsic(1)) << 0.05, -0.03, 0.02;
    v.params.segment<3>(v.idxFrame(1)) << -0.04, 0.06, 0.01;
    int cols[15];
    v.columnParametersC(1, 1, 3, cols);
    const Eigen::Matrix<double, 2, 15> D = v.derivativeC(0, 1, 1, 3);
    const Eigen::Matrix<double, 3, 15> D3 = v.derivativeC(1, 1, 3);
    const double h = 1e-6;
    for (int c = 0; c < 15; ++c) {
        VariablesExt plus = v, minus = v;
        plus.params[cols[c]] += h;
        minus.params[cols[c]] -= h;
        const Eigen::Vector2d d2 = (plus.projectionC(0, 1, 1, 3) - minus.projectionC(0, 1, 1, 3)) / (2 * h);
        const Eigen::Vector3d d3 = (plus.projectionC(1, 1, 3) - minus.projectionC(1, 1, 3)) / (2 * h);
        for (int r = 0; r < 2; ++r) EXPECT_NEAR(D(r, c), d2[r], 1e-5 * (1.0 + std::fabs(d2[r]))) << r << "," << c;
        for (int r = 0; r < 3; ++r) EXPECT_NEAR(D3(r, c), d3[r], 1e-6 * (1.0 + std::fabs(d3[r]))) << r << "," << c;
    }
}

namespace {

// Two image equations and one 3-D equation on smallProblem().
EquationsExt threeEquations(const VariablesExt& v)
{
    EquationsExt e;
    e.intrinsicIdx.resize(3);
    e.intrinsicIdx << 0, -1, 0;
    e.extrinsicIdx.resize(3);
    e.extrinsicIdx << 0, 1, 2;
    e.frameIdx.resize(3);
    e.frameIdx << 0, 1, 1;
    e.targetIdx.resize(3);
    e.targetIdx << 1, 2, 3;
    e.values = Eigen::VectorXd::Zero(7);
    e.weights = Eigen::VectorXd::Ones(7);
    e.values = e.estimates(v);
    return e;
}

} // namespace

TEST(EquationsExt, CountsRowsAndLogsImageResiduals)
{
    const VariablesExt v = smallProblem();
    EquationsExt e = threeEquations(v);
    EXPECT_EQ(e.numMeasurements(), 3);
    EXPECT_EQ(e.numActive(), 7);
    const Eigen::VectorXd f = e.estimates(v);
    ASSERT_EQ(f.size(), 7);
    EXPECT_EQ(f.segment<2>(0), v.projectionC(0, 0, 0, 1));
    EXPECT_EQ(f.segment<3>(2), v.projectionC(1, 1, 2));
    EXPECT_EQ(f.segment<2>(5), v.projectionC(0, 2, 1, 3));

    Tam::Models::clearLog();
    e.printErr(f);
    int lines = 0;
    for (const auto& line : Tam::Models::logLines()) lines += line.text.view().find(L"eqn ") == 0;
    EXPECT_EQ(lines, 2);
    EXPECT_EQ(EquationsExt().numActive(), 0);
}

TEST(EquationsExt, RobustWeightsAreTheBiweightOfTheSquaredResidual)
{
    const VariablesExt v = smallProblem();
    EquationsExt e = threeEquations(v);
    const Eigen::VectorXd f = e.estimates(v);
    struct Case {
        const char* what;
        Eigen::VectorXd offset;    // values - estimates
        Eigen::Vector3d expected;  // weight per equation
    } cases[] = {
        {"all zero: s below DBL_EPSILON", Eigen::VectorXd::Zero(7), {1, 1, 1}},
        {"all equal", (Eigen::VectorXd(7) << 0.1, 0, 0.1, 0, 0, 0.1, 0).finished(), {1, 1, 1}},
        // e2 = (1, 1, 4), mean 2, s = 14: w = (1 - (1/14)^2)^2 and (1 - (4/14)^2)^2, normalised to mean 1.
        {"biweight of e2", (Eigen::VectorXd(7) << 1, 0, 0, 0, 1, 0, 2).finished(),
         {(195.0 / 196.0) * (195.0 / 196.0), (195.0 / 196.0) * (195.0 / 196.0), (180.0 / 196.0) * (180.0 / 196.0)}},
    };
    for (const Case& c : cases) {
        e.values = f + c.offset;
        e.weights.setConstant(5.0);
        e.updateWeights(f, 1e-8, 7.0);
        Eigen::Vector3d w(e.weights[0], e.weights[2], e.weights[5]);
        if (c.expected != Eigen::Vector3d::Ones()) {
            const Eigen::Vector3d raw = c.expected;
            const Eigen::Vector3d norm = raw / raw.mean();
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(w[i], norm[i], 1e-12) << c.what << " " << i;
        } else {
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(w[i], 1.0, 1e-12) << c.what << " " << i;
        }
        // Every row of an equation carries its weight.
        EXPECT_EQ(e.weights[0], e.weights[1]);
        EXPECT_EQ(e.weights[2], e.weights[4]);
        EXPECT_EQ(e.weights[5], e.weights[6]);
    }
    // An equation whose squared residual reaches s gets 0 in all its rows.
    e.values = f;
    e.values[2] += 10.0; // e2 = 100 on the 3-D equation, mean 33.3, s with factor 1: 33.3
    e.updateWeights(f, 1e-8, 1.0);
    EXPECT_EQ(e.weights.segment<3>(2), Eigen::Vector3d::Zero());
    EXPECT_EQ(e.weights[0], 1.5); // the other two share the mean of 1
    // A factor below 1 that rejects every equation leaves no weight to
    // normalise: all weights 1 (not NaN).
    e.values = f;
    e.values[0] += 0.1, e.values[2] += 0.1, e.values[5] += 0.1;
    e.updateWeights(f, 1e-8, 0.5);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(e.weights[i], 1.0) << i;
}

TEST(ResultExt, DefaultsComparisonAndText)
{
    const ResultExt r;
    std::ostringstream s;
    s << r;
    EXPECT_EQ(s.str(), "code 0 iterations 0 initial RMS 1.79769e+308 final RMS 1.79769e+308");
    EXPECT_TRUE(r == ResultExt());
    EXPECT_FALSE(r.equal(ResultExt(), 0.0));
    ResultExt a, b;
    a.code = b.code = 7;
    a.iterations = b.iterations = 4;
    a.initialRms = 2.0, b.initialRms = 2.0 + 5e-9;
    a.finalRms = b.finalRms = 0.5;
    EXPECT_TRUE(a == b);
    b.initialRms = 2.0 + 2e-8;
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a.equal(b, 1e-7));
    b.iterations = 5;
    EXPECT_FALSE(a.equal(b, 1.0));
}
