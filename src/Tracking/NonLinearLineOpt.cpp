/*
 * Refines a 3-D line so that its projections into several frames pass through the end points of
 * the 2-D segments measured there. The line is held as two offsets and two angles about a local
 * reference frame stored in the error function, so a parameter vector means something only
 * together with that object's current frame. The least-squares solver takes residuals and Jacobian
 * from the error function; after each iteration the robust weights are recomputed and the frame is
 * re-centred if the line has drifted. The optimiser then marks outliers, gathers error totals and
 * converts the parameters back to a point and a direction.
 */
#include "src/Tracking/NonLinearLineOpt.h"

#include "src/Base/LeastSquares.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/LineFeature.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>

namespace Kyr::Edges {

namespace {

constexpr double kProjectEps = 1e-6;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kRecentreAngle = 0.08726646259971647; // 5 degrees
constexpr double kRecentreOffset = 0.25;

} // namespace

// Also produces the start vector: x is an output, overwritten by reparameterize with the
// parameters of the given line. The direction must not be zero.
LineErrorFunction_4params::LineErrorFunction_4params(const ProjectionList& projections,
                                                     const std::vector<LineSeg2d>& segments,
                                                     const Eigen::Vector3d& direction, const Eigen::Vector3d& point,
                                                     Eigen::VectorXd& x, const ReconstructionParams& params)
    : EgFunctor<double>(4, 2 * static_cast<int>(segments.size())), m_params(params),
      m_n(static_cast<int>(segments.size())), m_projections(projections), m_segments(segments)
{
    m_lengthWeights.reserve(segments.size());
    // The fourth root of the squared length is the square root of the length: 16 pixels give 256
    // and a weight of 4. Squared residuals thus count in proportion to segment length.
    for (const LineSeg2d& s : segments) m_lengthWeights.push_back(std::pow(s.squaredLength(), 0.25));
    reparameterize(point, direction, x);
    if (m_params.nonlinRobust) m_robustWeights.assign(segments.size(), 1.0);
}

bool LineErrorFunction_4params::useRobust(bool robust) const
{
    return robust && m_params.nonlinRobust && m_robustWeights.size() == static_cast<std::size_t>(m_n);
}

// x[2] and x[3] are spherical angles, turned by m_rotation. At (pi / 2, 0) the inner vector is (1,
// 0, 0), which the rotation takes onto the reference direction. The result has unit length.
Eigen::Vector3d LineErrorFunction_4params::getDir(const Eigen::VectorXd& x) const
{
    const double st = std::sin(x[2]);
    return m_rotation * Eigen::Vector3d(std::cos(x[3]) * st, std::sin(x[3]) * st, std::cos(x[2]));
}

Eigen::Vector3d LineErrorFunction_4params::getX(const Eigen::VectorXd& x) const
{
    return m_origin + x[0] * m_u + x[1] * m_w;
}

Eigen::Vector3d LineErrorFunction_4params::getX2(const Eigen::VectorXd& x) const { return getX(x) + getDir(x); }

// Makes the given line the new origin of the parameters. Offsets start at 0 and the angles at (pi
// / 2, 0), far from the poles, where sin(x[2]) = 0 and x[3] would have no effect.
void LineErrorFunction_4params::reparameterize(const Eigen::Vector3d& point, const Eigen::Vector3d& D,
                                               Eigen::VectorXd& x)
{
    // m_u is made perpendicular to D by zeroing a smallest component and swapping the other two,
    // which keeps the divisor away from zero. D = (0.6, 0, 0.8) takes the first branch and gives
    // m_u = (-0.8, 0, 0.6) and m_w = (0, -1, 0).
    const double ax = std::abs(D.x()), ay = std::abs(D.y()), az = std::abs(D.z());
    if (ax >= ay && ay < az)
        m_u = Eigen::Vector3d(-D.z(), 0.0, D.x()) / std::sqrt(D.z() * D.z() + D.x() * D.x());
    else if (ax < ay && ax < az)
        m_u = Eigen::Vector3d(0.0, -D.z(), D.y()) / std::sqrt(D.z() * D.z() + D.y() * D.y());
    else
        m_u = Eigen::Vector3d(-D.y(), D.x(), 0.0) / std::sqrt(D.y() * D.y() + D.x() * D.x());
    m_w = D.cross(m_u);
    m_origin = point;
    m_rotation = Eigen::Quaterniond().setFromTwoVectors(Eigen::Vector3d::UnitX(), D).toRotationMatrix();
    x.resize(4);
    x << 0.0, 0.0, kHalfPi, 0.0;
}

void LineErrorFunction_4params::reparameterizeIfNecessary(Eigen::VectorXd& x)
{
    // Beyond 5 degrees or an offset of 0.25 the line is expressed anew. This changes x and the
    // reference frame but not the line itself.
    if (std::abs(x[2] - kHalfPi) > kRecentreAngle || std::abs(x[3]) > kRecentreAngle ||
        std::abs(x[0]) > kRecentreOffset || std::abs(x[1]) > kRecentreOffset) {
        // Both must be computed before reparameterize, which overwrites the origin, the axes and
        // the rotation they depend on.
        const Eigen::Vector3d point = getX(x), dir = getDir(x);
        reparameterize(point, dir, x);
    }
}

// Gives two residuals per segment, the weighted signed distances of its end points from the
// projected line. A segment whose line cannot be projected keeps zeros and a mask entry of 0.
// Returns -1 when fewer than two project.
int LineErrorFunction_4params::operator()(const Eigen::Vector3d& X1, const Eigen::Vector3d& X2,
                                          Eigen::VectorXd& residuals, bool robust, std::vector<char>* mask,
                                          bool lengthWeights) const
{
    const bool weighted = useRobust(robust);
    residuals.setZero(2 * m_n);
    if (mask) mask->assign(static_cast<std::size_t>(m_n), 0);
    int projected = 0;
    double weightSum = 0.0;
    for (int i = 0; i < m_n; ++i) {
        Eigen::Vector3d l;
        if (!Geometry::projectLineNormalized(m_projections[i], X1, X2, &l, kProjectEps)) continue;
        const double wl = lengthWeights ? m_lengthWeights[i] : 1.0;
        const double wr = weighted ? m_robustWeights[i] : 1.0;
        const LineSeg2d& s = m_segments[i];
        residuals[2 * i] = wr * wl * l.dot(Eigen::Vector3d(s.x1, s.y1, 1.0));
        residuals[2 * i + 1] = wr * wl * l.dot(Eigen::Vector3d(s.x2, s.y2, 1.0));
        if (mask) (*mask)[i] = 1;
        weightSum += wr;
        ++projected;
    }
    if (projected < 2) return -1;
    // Makes up for skipped segments, so that losing one does not pass for a better fit. With 4 of
    // 5 projected at weight 1, the residuals grow by 5 / 4.
    if (projected < m_n) residuals *= m_n / weightSum;
    return 0;
}

int LineErrorFunction_4params::operator()(const Eigen::VectorXd& x, Eigen::VectorXd& residuals, bool robust,
                                          std::vector<char>* mask, bool lengthWeights) const
{
    return (*this)(getX(x), getX2(x), residuals, robust, mask, lengthWeights);
}

// Derivative of the point-to-line distance l.p / n, with n the length of (l[0], l[1]), by the four
// parameters. The quotient rule gives the two terms in the loop. A projected line without a normal
// direction yields zeros.
void LineErrorFunction_4params::gradient_distanceLinePoint(const Eigen::VectorXd& x, const Geometry::Matrix34d& P,
                                                           double u, double v, Eigen::RowVector4d& out) const
{
    const Eigen::Matrix3d M = P.leftCols<3>();
    const Eigen::Vector3d X1 = getX(x), X2 = getX2(x);
    const Eigen::Vector3d x1 = P * X1.homogeneous(), x2 = P * X2.homogeneous();
    const Eigen::Vector3d l = x1.cross(x2);
    const double n2 = l[0] * l[0] + l[1] * l[1];
    out.setZero();
    if (!(n2 > 0.0)) return;
    const double n = std::sqrt(n2);
    const Eigen::Vector3d p(u, v, 1.0);
    const double lp = l.dot(p);

    const double st = std::sin(x[2]), ct = std::cos(x[2]), sp = std::sin(x[3]), cp = std::cos(x[3]);
    const Eigen::Vector3d dTheta = m_rotation * Eigen::Vector3d(cp * ct, sp * ct, -st);
    const Eigen::Vector3d dPhi = m_rotation * Eigen::Vector3d(-sp * st, cp * st, 0.0);
    // Derivatives of X1 and X2 by a, b, theta, phi.
    const Eigen::Vector3d zero = Eigen::Vector3d::Zero();
    const Eigen::Vector3d dX1[4] = {m_u, m_w, zero, zero};
    // The second point is the first plus the direction, so it moves with the offsets as well as
    // the angles.
    const Eigen::Vector3d dX2[4] = {m_u, m_w, dTheta, dPhi};
    for (int k = 0; k < 4; ++k) {
        // The product rule on x1 cross x2. The left 3 x 3 part of P is enough, because the
        // homogeneous 1 does not change.
        const Eigen::Vector3d dl = (M * dX1[k]).cross(x2) + x1.cross(M * dX2[k]);
        out[k] = dl.dot(p) / n - lp * (l[0] * dl[0] + l[1] * dl[1]) / (n2 * n);
    }
}

// Rows follow the residual layout, with the same skipping rule and the same m_n / weightSum
// factor, so that each row belongs to its residual. The robust weights are treated as constants
// between iterations.
int LineErrorFunction_4params::df(const Eigen::VectorXd& x, Eigen::MatrixXd& jacobian) const
{
    const bool weighted = useRobust(true);
    jacobian.setZero(2 * m_n, 4);
    const Eigen::Vector3d X1 = getX(x), X2 = getX2(x);
    int projected = 0;
    double weightSum = 0.0;
    for (int i = 0; i < m_n; ++i) {
        if (!Geometry::projectLineNormalized(m_projections[i], X1, X2, nullptr, kProjectEps)) continue;
        const double wr = weighted ? m_robustWeights[i] : 1.0;
        const double w = wr * m_lengthWeights[i];
        const LineSeg2d& s = m_segments[i];
        Eigen::RowVector4d g;
        gradient_distanceLinePoint(x, m_projections[i], s.x1, s.y1, g);
        jacobian.row(2 * i) = w * g;
        gradient_distanceLinePoint(x, m_projections[i], s.x2, s.y2, g);
        jacobian.row(2 * i + 1) = w * g;
        weightSum += wr;
        ++projected;
    }
    if (projected < 2) return -1;
    if (projected < m_n) jacobian *= m_n / weightSum;
    return 0;
}

// Recomputes the Tukey weights from residuals taken without the old weights, so a segment rejected
// earlier can return. With fewer than two projected segments all weights stay 1.
void LineErrorFunction_4params::calcWeights(const Eigen::VectorXd& x)
{
    if (!m_params.nonlinRobust) return;
    m_robustWeights.assign(static_cast<std::size_t>(m_n), 1.0);
    Eigen::VectorXd r;
    std::vector<char> mask;
    (*this)(x, r, false, &mask, m_params.tukeyLengths);
    std::vector<double> e(static_cast<std::size_t>(m_n), 0.0);
    std::vector<double> collected;
    for (int i = 0; i < m_n; ++i) {
        if (!mask[i]) continue;
        const double a = r[2 * i] * r[2 * i], b = r[2 * i + 1] * r[2 * i + 1];
        // End-point distances of 1 and 2 give 1 + 4 = 5, or 1 + 16 = 17 when squared once more.
        e[i] = m_params.squareOnceMore ? a * a + b * b : a + b;
        collected.push_back(e[i]);
    }
    if (collected.size() < 2) return;
    double scale = 0.0;
    if (m_params.robustMedian) {
        // For an even count this takes the upper of the two middle values. nth_element reorders
        // `collected` only; `e` keeps its segment order for the loop below.
        const auto mid = collected.begin() + static_cast<std::ptrdiff_t>(collected.size() / 2);
        std::nth_element(collected.begin(), mid, collected.end());
        scale = *mid;
    } else {
        for (double v : collected) scale += v;
        scale /= static_cast<double>(collected.size());
    }
    // The lower bound keeps a nearly perfect fit from shrinking the cutoff until tiny errors are
    // rejected.
    scale = std::max(scale, m_params.minWeightScale);
    const double c = scale * m_params.weightsCutoff;
    double sum = 0.0;
    for (int i = 0; i < m_n; ++i) {
        double w = 0.0;
        if (mask[i] && std::abs(e[i]) <= c) {
            // With a cutoff of 6, an error of 3 gives q = 0.75 and a weight of 0.5625; an error
            // above 6 gets 0.
            const double q = 1.0 - e[i] * e[i] / (c * c);
            w = q * q;
        }
        m_robustWeights[i] = w;
        sum += w;
    }
    // Scales the weights to a mean of 1, so they sum to m_n: 1, 0.5625 and 0 become about 1.92,
    // 1.08 and 0. If all are zero they are left so.
    const double mean = sum / m_n;
    if (mean > 0.0)
        for (double& w : m_robustWeights) w /= mean;
}

// Appends segment indices to `out` without clearing it. In robust mode the limit applies to the
// normalised weights of the last calcWeights; otherwise only segments that fail to project are
// reported.
void LineErrorFunction_4params::getOutliers(const Eigen::VectorXd& x, std::vector<int>& out) const
{
    if (m_params.nonlinRobust) {
        for (int i = 0; i < m_n; ++i)
            if (m_robustWeights[i] < m_params.minInlierWeight) out.push_back(i);
        return;
    }
    Eigen::VectorXd r;
    std::vector<char> mask;
    (*this)(x, r, false, &mask, true);
    for (int i = 0; i < m_n; ++i)
        if (!mask[i]) out.push_back(i);
}

namespace {

// The line's residuals for the least-squares solver, with the Tukey weights
// recomputed (and the reference frame re-centred) after every iteration;
// the weighted and unweighted error norms at the start and the weighted one
// at the end.
class RobustLineProblem : public LeastSquares::Problem {
public:
    explicit RobustLineProblem(LineErrorFunction_4params& f) : m_f(f) {}

    int parameters() const override { return m_f.inputs(); }
    int residuals() const override { return m_f.values(); }
    bool evaluate(const Eigen::VectorXd& x, Eigen::VectorXd& r) const override { return m_f(x, r) >= 0; }
    bool hasJacobian() const override { return true; }
    bool jacobian(const Eigen::VectorXd& x, Eigen::MatrixXd& J) const override { return m_f.df(x, J) >= 0; }

    void started(const Eigen::VectorXd& x) override
    {
        // The weights must exist before the first weighted norm is taken.
        m_f.calcWeights(x);
        m_f(x, m_r, true, nullptr, true);
        startWeighted = m_r.norm();
        m_f(x, m_r, false, nullptr, true);
        start = m_r.norm();
        weighted = startWeighted;
    }
    std::optional<double> afterIteration(Eigen::VectorXd& x) override
    {
        // The weights are computed first, then x may be rewritten in place for a new reference
        // frame. The error is measured last and returned, because the new weights make the norm
        // from the step itself out of date.
        m_f.calcWeights(x);
        m_f.reparameterizeIfNecessary(x);
        m_f(x, m_r, true, nullptr, true);
        weighted = m_r.norm();
        return weighted;
    }

    double start = 0.0, startWeighted = 0.0, weighted = 0.0;

private:
    LineErrorFunction_4params& m_f;
    Eigen::VectorXd m_r;
};

} // namespace

// Returns false, with `line` untouched, for fewer than two usable segments, a missing camera, a
// failed solve or fewer than two inliers. In the last case the outlier flags have already been set
// on the features.
bool NonLinearLineOpt::optimize(const LineFeatureList& features, const LineFrameList& frames,
                                const KyrCamera* camera, Line3d& line, unsigned& status)
{
    if (features.size() < 2 || !camera) return false;
    ProjectionList projections;
    std::vector<LineSeg2d> segments;
    // Features and frames are paired by index, and the shorter list sets the count. No entry is
    // skipped, so segment i is features[i], which the outlier loop below relies on.
    for (std::size_t i = 0; i < features.size() && i < frames.size(); ++i) {
        projections.push_back(Geometry::egFullProjectionMat3x4(frames[i].get(), camera));
        const auto& s = features[i]->segment();
        segments.push_back({s[0], s[1], s[2], s[3], 1});
    }
    if (segments.size() < 2) return false;

    Eigen::VectorXd x;
    LineErrorFunction_4params f(projections, segments,
                                {line.direction[0], line.direction[1], line.direction[2]},
                                {line.point[0], line.point[1], line.point[2]}, x, m_params);
    const int limit = m_postProcessing ? m_params.nonlinMaxIterPost : m_params.nonlinMaxIterLive;
    LeastSquares::Options options;
    options.maxIterations = limit;
    options.maxEvaluations = 10 * limit;
    RobustLineProblem problem(f);
    const LeastSquares::Summary summary = LeastSquares::solve(problem, x, options);
    m_sumIterations += static_cast<std::uint64_t>(summary.iterations);
    if (LeastSquares::failed(summary.termination)) return false;
    const double e0w = problem.startWeighted, e0 = problem.start, ew = problem.weighted;
    Eigen::VectorXd r;

    std::vector<int> outliers;
    f.getOutliers(x, outliers);
    for (int i : outliers) features[i]->flags(features[i]->flags() | Tamv6m2p4i30t0::LineFeatureFlag::Outlier);
    if (segments.size() - outliers.size() < 2) return false;

    // Uses length weights but no robust weights, the same measure as the start error e0, so that
    // the two totals can be compared.
    f(x, r, false, nullptr, true);
    const double e1 = r.norm();
    m_sumInitialError += e0;
    m_sumInitialErrorWeighted += e0w;
    m_sumFinalError += e1;
    m_sumFinalErrorWeighted += ew;
    ++m_numLines;
    m_outlierFeas += outliers.size();
    m_totalFeas += segments.size();

    // Length weights are off here, so the test is in plain distances. Four segments with all eight
    // residuals at 1 give sqrt(8) / 4, about 0.71. Exceeding the limit only sets a status bit; the
    // line is still updated.
    if (m_params.maxAvgReprojError > 0.0) {
        f(x, r, true, nullptr, false);
        if (r.norm() / static_cast<double>(segments.size()) > m_params.maxAvgReprojError)
            status |= LineStatus::ReprojError;
    }
    // The conversion must go through `f`, whose reference frame may have been re-centred during
    // the solve.
    const Eigen::Vector3d d = f.getDir(x), p = f.getX(x);
    line.direction = {d.x(), d.y(), d.z()};
    line.point = {p.x(), p.y(), p.z()};
    return true;
}

} // namespace Kyr::Edges
