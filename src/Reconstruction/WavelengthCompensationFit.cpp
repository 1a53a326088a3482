#include "src/Reconstruction/WavelengthCompensationFit.h"

#include <cmath>
#include <limits>

#include <Eigen/Core>
#include <unsupported/Eigen/NumericalDiff>
#include <unsupported/Eigen/NonLinearOptimization>

#include "src/Base/ParallelLoop.h"

void WavelengthCompensationFit::WavelengthCompInfo::setRotation(double radians)
{
    rotation = radians;
    const double c = std::cos(radians), s = std::sin(radians);
    rotationMatrix = cv::Matx22d(c, -s, s, c);
}

WavelengthCompensationFit::WavelengthCompensationFit(const std::vector<cv::Point2f>& uncompensated)
    : WavelengthCompensationFit(uncompensated,
                                uncompensated.empty() ? cv::Point2d() : cv::Point2d(uncompensated.front()))
{
}

WavelengthCompensationFit::WavelengthCompensationFit(const std::vector<cv::Point2f>& uncompensated,
                                                     cv::Point2d centre)
    : m_centre(centre)
{
    const std::size_t n = uncompensated.size();
    m_points.resize(n);
    m_r.resize(n);
    m_sigma.resize(n);
    Kyr::Tools::forEachIndex(n, [&](std::size_t i) {
        m_points[i] = cv::Point2d(uncompensated[i]);
        m_r[i] = cv::norm(m_points[i] - m_centre) / 1000.0;
        m_sigma[i] = std::sin(std::atan(m_r[i]));
    });
}

WavelengthCompensationFit::WavelengthCompensationFit(const WavelengthCompensationFit& model,
                                                     const std::vector<int>& subset)
    : m_centre(model.m_centre)
{
    m_points.reserve(subset.size());
    m_r.reserve(subset.size());
    m_sigma.reserve(subset.size());
    for (const int i : subset) {
        const auto k = static_cast<std::size_t>(i);
        m_points.push_back(model.m_points.at(k));
        m_r.push_back(model.m_r[k]);
        m_sigma.push_back(model.m_sigma[k]);
    }
}

double WavelengthCompensationFit::radialFactor(std::size_t i, double scale) const
{
    const double r = m_r[i];
    if (std::abs(r) <= 5e-6)
        return 1.0;
    // tan(asin(y)) = y / sqrt(1 - y^2), without the two trigonometric calls.
    const double y = scale * m_sigma[i];
    return y / std::sqrt(1.0 - y * y) / r;
}

cv::Point2d WavelengthCompensationFit::apply(std::size_t i, const WavelengthCompInfo& info) const
{
    return place(i, info, radialFactor(i, info.scale));
}

cv::Vec2d WavelengthCompensationFit::offset(std::size_t i, double k) const
{
    return cv::Vec2d(m_points[i].x - m_centre.x, m_points[i].y - m_centre.y) * k;
}

cv::Point2d WavelengthCompensationFit::place(std::size_t i, const WavelengthCompInfo& info, double k) const
{
    const cv::Vec2d turned = info.rotationMatrix * offset(i, k);
    return {m_centre.x + info.translation[0] + turned[0], m_centre.y + info.translation[1] + turned[1]};
}

void WavelengthCompensationFit::applyAll(const WavelengthCompInfo& info, std::vector<cv::Point2f>& out) const
{
    out.resize(m_points.size());
    Kyr::Tools::forEachIndex(m_points.size(), [&](std::size_t i) { out[i] = cv::Point2f(apply(i, info)); });
}

namespace {

// Residuals p'(A_i) - B_i of the parameters (tx, ty, rotation, scale). The
// scaled offsets (p_i - c) * k_i are kept while the scale stays, as it does
// for three of the four difference steps of the Jacobian; with them a
// residual is a turn and a shift. Both loops run in chunks on the task pool:
// the solver itself is serial, and these are the part of it that is not.
struct CompensationResiduals {
    using Scalar = double;
    using InputType = Eigen::VectorXd;
    using ValueType = Eigen::VectorXd;
    using JacobianType = Eigen::MatrixXd;
    enum { InputsAtCompileTime = Eigen::Dynamic, ValuesAtCompileTime = Eigen::Dynamic };
    // Points per task; below it a residual costs less than handing it out.
    static constexpr std::size_t kGrain = 2048;

    const WavelengthCompensationFit* model;
    const std::vector<cv::Point2f>* targets;
    mutable std::vector<cv::Vec2d> offsets;
    mutable double offsetScale = std::numeric_limits<double>::quiet_NaN();

    int inputs() const { return 4; }
    int values() const { return static_cast<int>(2 * targets->size()); }

    int operator()(const Eigen::VectorXd& x, Eigen::VectorXd& fvec) const
    {
        const double scale = x[3];
        if (!(scale == offsetScale)) {
            offsets.resize(targets->size());
            Kyr::Tools::forEachIndex(offsets.size(), [&](std::size_t i) {
                offsets[i] = model->offset(i, model->radialFactor(i, scale));
            }, kGrain);
            offsetScale = scale;
        }
        WavelengthCompensationFit::WavelengthCompInfo info;
        info.setRotation(x[2]);
        const cv::Point2d c = model->centre();
        const double ox = c.x + x[0], oy = c.y + x[1];
        Kyr::Tools::forEachIndex(offsets.size(), [&](std::size_t i) {
            const cv::Vec2d turned = info.rotationMatrix * offsets[i];
            const auto k = static_cast<Eigen::Index>(2 * i);
            fvec[k] = ox + turned[0] - (*targets)[i].x;
            fvec[k + 1] = oy + turned[1] - (*targets)[i].y;
        }, kGrain);
        return 0;
    }
};

} // namespace

WavelengthCompensationFit::WavelengthCompInfo WavelengthCompensationFit::fit(const std::vector<cv::Point2f>& targets,
                                                                             const WavelengthCompInfo& initial,
                                                                             const FitParams& params) const
{
    if (targets.size() != m_points.size() || targets.size() < 2)
        return initial;
    CompensationResiduals residuals{this, &targets, {}};
    Eigen::NumericalDiff<CompensationResiduals, Eigen::Forward> numDiff(residuals, params.numDiffDelta);
    Eigen::LevenbergMarquardt<Eigen::NumericalDiff<CompensationResiduals, Eigen::Forward>> lm(numDiff);
    lm.parameters.factor = 100.0;
    lm.parameters.maxfev = params.maxFev;
    lm.parameters.ftol = std::sqrt(Eigen::NumTraits<double>::epsilon());
    lm.parameters.xtol = params.xtol;
    lm.parameters.gtol = 0.0;
    Eigen::VectorXd x(4);
    x << initial.translation[0], initial.translation[1], initial.rotation, initial.scale;
    lm.minimize(x);
    WavelengthCompInfo result;
    result.translation[0] = x[0];
    result.translation[1] = x[1];
    result.setRotation(x[2]);
    result.scale = x[3];
    return result;
}
