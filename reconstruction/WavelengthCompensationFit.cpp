/*
 * Models how a set of points moves under a shift, a rotation and a radial stretch about a centre,
 * and fits those four parameters to measured targets. The constructor precomputes each point's
 * radius and sine, radialFactor turns them into a stretch for a given scale, and place applies
 * stretch, rotation and shift. fit runs Eigen's Levenberg-Marquardt solver over residuals built
 * from the same two methods, so the fitted parameters can be passed straight to apply or applyAll.
 */
#include "reconstruction/WavelengthCompensationFit.h"

#include <cmath>
#include <limits>

#include <Eigen/Core>
#include <unsupported/Eigen/NumericalDiff>
#include <unsupported/Eigen/NonLinearOptimization>

#include "reconstruction/ParallelLoop.h"

// Angle and matrix must change together: place reads only the matrix, while fit takes only the
// angle from its start value.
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
        // The radius is kept in thousands of the input unit, as the tangent of an angle whose sine
        // is m_sigma. A point 750 units from the centre has r = 0.75 and sigma = 0.6.
        m_r[i] = cv::norm(m_points[i] - m_centre) / 1000.0;
        m_sigma[i] = std::sin(std::atan(m_r[i]));
    });
}

double WavelengthCompensationFit::radialFactor(std::size_t i, double scale) const
{
    const double r = m_r[i];
    // At the centre the quotient below would be 0/0. Up to 5e-6 the offset is at most 0.005 input
    // units, so a factor of 1 hardly moves the point.
    if (std::abs(r) <= 5e-6)
        return 1.0;
    // Scales the sine and converts back to a tangent. With r = 0.75, sigma = 0.6 and scale = 1.1
    // the sine becomes 0.66, its tangent about 0.879 and the factor about 1.171; scale = 1 gives
    // 1. Above a sine of 1 asin returns NaN.
    return std::tan(std::asin(scale * m_sigma[i])) / r;
}

cv::Point2d WavelengthCompensationFit::apply(std::size_t i, const WavelengthCompInfo& info) const
{
    return place(i, info, radialFactor(i, info.scale));
}

cv::Point2d WavelengthCompensationFit::place(std::size_t i, const WavelengthCompInfo& info, double k) const
{
    // Stretch and rotation act on the offset from the centre; the shift is added afterwards and is
    // therefore neither turned nor scaled.
    const cv::Vec2d d = cv::Vec2d(m_points[i].x - m_centre.x, m_points[i].y - m_centre.y) * k;
    const cv::Vec2d turned = info.rotationMatrix * d;
    return {m_centre.x + info.translation[0] + turned[0], m_centre.y + info.translation[1] + turned[1]};
}

void WavelengthCompensationFit::applyAll(const WavelengthCompInfo& info, std::vector<cv::Point2f>& out) const
{
    out.resize(m_points.size());
    Kyr::Tools::forEachIndex(m_points.size(), [&](std::size_t i) { out[i] = cv::Point2f(apply(i, info)); });
}

namespace {

// Residuals p'(A_i) - B_i of the parameters (tx, ty, rotation, scale). The
// radial factors are kept while the scale stays, as it does for three of the
// four difference steps of the Jacobian.
struct CompensationResiduals {
    using Scalar = double;
    using InputType = Eigen::VectorXd;
    using ValueType = Eigen::VectorXd;
    using JacobianType = Eigen::MatrixXd;
    enum { InputsAtCompileTime = Eigen::Dynamic, ValuesAtCompileTime = Eigen::Dynamic };

    const WavelengthCompensationFit* model;
    const std::vector<cv::Point2f>* targets;
    mutable std::vector<double> factors;
    // NaN equals nothing, so the first evaluation always computes the factors. The cache is
    // mutable because Eigen calls the functor through a const operator.
    mutable double factorScale = std::numeric_limits<double>::quiet_NaN();

    int inputs() const { return 4; }
    int values() const { return static_cast<int>(2 * targets->size()); }

    int operator()(const Eigen::VectorXd& x, Eigen::VectorXd& fvec) const
    {
        WavelengthCompensationFit::WavelengthCompInfo info;
        info.translation[0] = x[0];
        info.translation[1] = x[1];
        info.setRotation(x[2]);
        info.scale = x[3];
        if (!(info.scale == factorScale)) {
            factors.resize(targets->size());
            Kyr::Tools::forEachIndex(factors.size(),
                                     [&](std::size_t i) { factors[i] = model->radialFactor(i, info.scale); });
            factorScale = info.scale;
        }
        Kyr::Tools::forEachIndex(targets->size(), [&](std::size_t i) {
            const cv::Point2d p = model->place(i, info, factors[i]);
            // Each point owns two neighbouring residuals, x at 2i and y at 2i + 1, so the loop
            // bodies never write to the same element.
            const auto k = static_cast<Eigen::Index>(2 * i);
            fvec[k] = p.x - (*targets)[i].x;
            fvec[k + 1] = p.y - (*targets)[i].y;
        });
        return 0;
    }
};

} // namespace

WavelengthCompensationFit::WavelengthCompInfo WavelengthCompensationFit::fit(const std::vector<cv::Point2f>& targets,
                                                                             const WavelengthCompInfo& initial,
                                                                             const FitParams& params) const
{
    // Four unknowns need at least four residuals, hence two points. Targets pair with the model's
    // points by index, so the counts must match; otherwise the start value comes back unchanged.
    if (targets.size() != m_points.size() || targets.size() < 2)
        return initial;
    CompensationResiduals residuals{this, &targets, {}};
    Eigen::NumericalDiff<CompensationResiduals, Eigen::Forward> numDiff(residuals, params.numDiffDelta);
    Eigen::LevenbergMarquardt<Eigen::NumericalDiff<CompensationResiduals, Eigen::Forward>> lm(numDiff);
    lm.parameters.factor = 100.0;
    lm.parameters.maxfev = params.maxFev;
    lm.parameters.ftol = std::sqrt(Eigen::NumTraits<double>::epsilon());
    lm.parameters.xtol = params.xtol;
    // A zero gradient tolerance leaves the ftol and xtol tests and the evaluation limit to end the
    // search in practice.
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
