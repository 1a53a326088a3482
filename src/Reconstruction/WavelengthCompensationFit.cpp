#include "src/Reconstruction/WavelengthCompensationFit.h"

#include <cmath>
#include <limits>

#include <algorithm>
#include <array>
#include <utility>

#include "src/Base/ParallelLoop.h"
#include "src/Base/StepBoundNormal.h"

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
    const std::size_t n = subset.size();
    m_points.resize(n);
    m_r.resize(n);
    m_sigma.resize(n);
    Kyr::Tools::forEachIndex(n, [&](std::size_t s) {
        const auto k = static_cast<std::size_t>(subset[s]);
        m_points[s] = model.m_points.at(k);
        m_r[s] = model.m_r[k];
        m_sigma[s] = model.m_sigma[k];
    });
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

using Vector4 = Eigen::Matrix<double, 4, 1>;
using Matrix4 = Eigen::Matrix<double, 4, 4>;

// Points per partial sum. The blocks are fixed, and their sums are added in
// block order, so that every sum is the same whatever the thread count.
constexpr std::size_t kBlock = 512;

// add(i, sum) for every i in [0, n), one sum per block of kBlock points.
template <class Sum, class Add>
std::vector<Sum> blockSums(std::size_t n, const Add& add)
{
    std::vector<Sum> sums((n + kBlock - 1) / kBlock, Sum{});
    Kyr::Tools::forEachIndex(sums.size(), [&](std::size_t b) {
        for (std::size_t i = b * kBlock; i < std::min(n, (b + 1) * kBlock); ++i)
            add(i, sums[b]);
    }, 1);
    return sums;
}

// The block sums added in block order.
template <std::size_t N>
std::array<double, N> total(const std::vector<std::array<double, N>>& partial)
{
    std::array<double, N> sum{};
    for (const std::array<double, N>& p : partial)
        for (std::size_t k = 0; k < N; ++k)
            sum[k] += p[k];
    return sum;
}

// The residuals p'(A_i) - B_i of the parameters x = (tx, ty, rotation,
// scale), point i giving rows 2i and 2i + 1, and the products of their
// forward-difference Jacobian J that the solver needs: J^T J and J^T f.
// The Jacobian's columns are the differences the library's NumericalDiff
// forms, but only their products are kept, so no 2m x 4 matrix is built or
// factorised; both passes run in blocks on the task pool.
class CompensationResiduals {
public:
    CompensationResiduals(const WavelengthCompensationFit& model, const std::vector<cv::Point2f>& targets,
                          double numDiffDelta)
        : m_model(model), m_targets(targets),
          m_eps(std::sqrt(std::max(numDiffDelta, std::numeric_limits<double>::epsilon())))
    {
    }

    // The residuals f at some x and the scaled offsets (p_i - c) * k_i they
    // were formed from.
    struct Evaluation {
        std::vector<double> f;
        std::vector<cv::Vec2d> offsets;
        double norm = 0.0;
    };

    // Evaluates at x into e.
    void evaluate(const Vector4& x, Evaluation& e) const
    {
        const std::size_t n = m_targets.size();
        e.f.resize(2 * n);
        e.offsets.resize(n);
        const Affine a(x);
        const std::vector<double> partial = blockSums<double>(m_targets.size(), [&](std::size_t i, double& sum) {
            e.offsets[i] = m_model.offset(i, m_model.radialFactor(i, x[3]));
            const cv::Vec2d r = residual(i, a, e.offsets[i]);
            e.f[2 * i] = r[0];
            e.f[2 * i + 1] = r[1];
            sum += r[0] * r[0] + r[1] * r[1];
        });
        double sum = 0.0;
        for (const double p : partial)
            sum += p;
        e.norm = std::sqrt(sum);
    }

    // J^T J and J^T f at x, e being the evaluation there; J by forward
    // differences with the steps of NumericalDiff (epsilon * |x_j|, epsilon
    // when x_j is 0).
    void normalEquations(const Vector4& x, const Evaluation& e, Matrix4& JtJ, Vector4& Jtf) const
    {
        Vector4 h;
        const auto steppedAt = [&](int j) {
            const double step = m_eps * std::abs(x[j]);
            h[j] = step == 0.0 ? m_eps : step;
            Vector4 xj = x;
            xj[j] += h[j];
            return Affine(xj);
        };
        const std::array<Affine, 4> stepped{steppedAt(0), steppedAt(1), steppedAt(2), steppedAt(3)};
        const double scaleStep = x[3] + h[3];
        const Vector4 inverseStep = h.cwiseInverse();
        // The upper triangle of J^T J, row by row, and J^T f.
        using Sums = std::array<double, 14>;
        const std::vector<Sums> partial = blockSums<Sums>(m_targets.size(), [&](std::size_t i, Sums& sums) {
            const cv::Vec2d& o = e.offsets[i];
            const std::array<cv::Vec2d, 4> moved{
                residual(i, stepped[0], o), residual(i, stepped[1], o), residual(i, stepped[2], o),
                residual(i, stepped[3], m_model.offset(i, m_model.radialFactor(i, scaleStep)))};
            for (int k = 0; k < 2; ++k) {
                const double fk = e.f[2 * i + static_cast<std::size_t>(k)];
                double row[4];
                for (int j = 0; j < 4; ++j)
                    row[j] = (moved[j][k] - fk) * inverseStep[j];
                std::size_t entry = 0;
                for (int a = 0; a < 4; ++a) {
                    for (int b = a; b < 4; ++b)
                        sums[entry++] += row[a] * row[b];
                    sums[10 + static_cast<std::size_t>(a)] += row[a] * fk;
                }
            }
        });
        const Sums sum = total(partial);
        std::size_t k = 0;
        for (int a = 0; a < 4; ++a) {
            for (int b = a; b < 4; ++b)
                JtJ(a, b) = JtJ(b, a) = sum[k++];
            Jtf[a] = sum[10 + static_cast<std::size_t>(a)];
        }
    }

private:
    // The shift and turn of parameters x.
    struct Affine {
        explicit Affine(const Vector4& x) : ox(x[0]), oy(x[1]), c(std::cos(x[2])), s(std::sin(x[2])) {}
        double ox, oy, c, s;
    };

    cv::Vec2d residual(std::size_t i, const Affine& a, const cv::Vec2d& o) const
    {
        const cv::Point2d centre = m_model.centre();
        const cv::Point2f& t = m_targets[i];
        return {centre.x + a.ox + (a.c * o[0] - a.s * o[1]) - t.x, centre.y + a.oy + (a.s * o[0] + a.c * o[1]) - t.y};
    }

    const WavelengthCompensationFit& m_model;
    const std::vector<cv::Point2f>& m_targets;
    double m_eps;
};

// The compensation's residuals as the solver's problem: the current and the
// trial evaluation, the normal equations from the current one.
class CompensationProblem : public LeastSquares::StepBoundNormalProblem<4> {
public:
    explicit CompensationProblem(const CompensationResiduals& residuals) : m_residuals(residuals) {}

    double evaluateTrial(const Vector4& x) override
    {
        m_residuals.evaluate(x, m_trial);
        return m_trial.norm;
    }
    void acceptTrial() override { std::swap(m_current, m_trial); }
    void normalEquations(const Vector4& x, Matrix4& JtJ, Vector4& Jtf) const override
    {
        m_residuals.normalEquations(x, m_current, JtJ, Jtf);
    }

private:
    const CompensationResiduals& m_residuals;
    CompensationResiduals::Evaluation m_current, m_trial;
};

} // namespace

WavelengthCompensationFit::WavelengthCompInfo
WavelengthCompensationFit::similarityStart(const std::vector<cv::Point2f>& targets) const
{
    const std::size_t n = m_points.size();
    if (targets.size() != n || n < 2)
        return WavelengthCompInfo::identity();
    const double share = 1.0 / static_cast<double>(n);
    // The means, then the covariances about them.
    const std::array<double, 4> sums = total(blockSums<std::array<double, 4>>(n, [&](std::size_t i, auto& s) {
        s[0] += m_points[i].x;
        s[1] += m_points[i].y;
        s[2] += targets[i].x;
        s[3] += targets[i].y;
    }));
    const cv::Point2d meanA(sums[0] * share, sums[1] * share), meanB(sums[2] * share, sums[3] * share);
    // sum |a|^2, sum (b.x a.x + b.y a.y), sum (b.y a.x - b.x a.y) of the centred points.
    const std::array<double, 3> moments = total(blockSums<std::array<double, 3>>(n, [&](std::size_t i, auto& s) {
        const cv::Point2d a = m_points[i] - meanA;
        const cv::Point2d b = cv::Point2d(targets[i]) - meanB;
        s[0] += a.x * a.x + a.y * a.y;
        s[1] += b.x * a.x + b.y * a.y;
        s[2] += b.y * a.x - b.x * a.y;
    }));
    WavelengthCompInfo info;
    if (!(moments[0] > 0.0))
        return info;
    // The turn that maximises sum b . R a, and the scale that then fits best.
    info.setRotation(std::atan2(moments[2], moments[1]));
    info.scale = std::hypot(moments[1], moments[2]) / moments[0];
    const cv::Vec2d turned = info.rotationMatrix * cv::Vec2d(meanA.x, meanA.y) * info.scale;
    info.translation[0] = meanB.x - turned[0];
    info.translation[1] = meanB.y - turned[1];
    return info;
}

// MINPACK's lmder on the normal equations (StepBoundNormal.h); a fit whose
// cost is not finite leaves initial.
WavelengthCompensationFit::WavelengthCompInfo WavelengthCompensationFit::fit(const std::vector<cv::Point2f>& targets,
                                                                             const WavelengthCompInfo& initial,
                                                                             const FitParams& params) const
{
    if (targets.size() != m_points.size() || targets.size() < 2)
        return initial;
    if (params.maxFev <= 0 || params.xtol < 0.0)
        return initial;
    const CompensationResiduals residuals(*this, targets, params.numDiffDelta);
    CompensationProblem problem(residuals);
    LeastSquares::Options options;
    options.parameterTolerance = params.xtol;
    options.maxEvaluations = params.maxFev;
    Vector4 x(initial.translation[0], initial.translation[1], initial.rotation, initial.scale);
    const LeastSquares::Summary summary = LeastSquares::solveStepBoundNormal(problem, x, options);
    if (LeastSquares::failed(summary.termination))
        return initial;
    WavelengthCompInfo result;
    result.translation[0] = x[0];
    result.translation[1] = x[1];
    result.setRotation(x[2]);
    result.scale = x[3];
    return result;
}
