/*
 * Fits one line per frame in the (a, b) plane, drops outlying lines and searches for the point
 * nearest to the rest. Both the distance helper and the solver's residual rely on the unit
 * direction that fitShiftLine stores, so a line built elsewhere must be normalised too.
 */
#include "src/Infield/ShiftLines.h"

#include "src/Base/LeastSquares.h"
#include "src/Calibration/LineDistanceFilter.h"

#include <Eigen/Core>
#include <Eigen/SVD>

#include <cmath>
#include <stdexcept>
#include <string>

namespace KyrInfield {

using Vec2 = Vek_1_1::SVec2d<double>;

namespace {

// Removes from the vector to p its part along u and returns the length of the remainder, which
// holds only for a unit u. With p = (0, 0), u = (1, 0) and the position (3, 4), along is -3, the
// remainder is (0, -4) and the result 4.
double perpendicular(const Vec2& p, const Vec2& u, double x, double y)
{
    const double vx = p.x - x, vy = p.y - y;
    const double along = vx * u.x + vy * u.y;
    return std::hypot(vx - along * u.x, vy - along * u.y);
}

// One residual per line: the perpendicular distance of x from it, signed by
// the side of the line (the same sum of squares, smooth where a line passes
// through x).
class ShiftLineFit : public LeastSquares::Problem {
public:
    // Keeps a reference, so the vector must outlive the fit.
    explicit ShiftLineFit(const std::vector<ShiftLine>& lines) : m_lines(lines) {}

    int parameters() const override { return 2; }
    int residuals() const override { return static_cast<int>(m_lines.size()); }
    bool evaluate(const Eigen::VectorXd& x, Eigen::VectorXd& fvec) const override
    {
        for (std::size_t i = 0; i < m_lines.size(); ++i)
        {
            const ShiftLine& l = m_lines[i];
            // The cross product with a unit direction is the signed distance: for point (0, 1),
            // direction (1, 0) and x = (5, 3) it is 0 - (1 - 3) * 1 = 2. Each line counts equally;
            // its weight does not enter.
            fvec[static_cast<Eigen::Index>(i)] = (l.point.x - x[0]) * l.direction.y - (l.point.y - x[1]) * l.direction.x;
        }
        return true;
    }

private:
    const std::vector<ShiftLine>& m_lines;
};

} // namespace

ShiftLine fitShiftLine(const std::vector<ShiftPoint>& points, double poseRMS)
{
    if (points.empty()) throw std::invalid_argument("shift line: a line needs at least one point");
    // The negated comparison also rejects NaN, which a plain poseRMS <= 0 would let through.
    if (!(poseRMS > 0.0) || !std::isfinite(poseRMS))
        throw std::invalid_argument("shift line: the frame's pose RMS is " + std::to_string(poseRMS) +
                                    "; its line weight 1 / pose RMS needs a positive, finite pose RMS");
    const auto n = static_cast<Eigen::Index>(points.size());
    Eigen::MatrixXd A(n, 2);
    Eigen::VectorXd rhs(n);
    for (Eigen::Index j = 0; j < n; ++j) {
        A(j, 0) = points[static_cast<std::size_t>(j)].a;
        A(j, 1) = 1.0;
        rhs[j] = points[static_cast<std::size_t>(j)].b;
    }
    // This minimises the error in b, whereas the stored error is measured perpendicular to the
    // line. A single point (1, 2) gives m = 1, c = 1, the smallest solution of m + c = 2.
    const Eigen::Vector2d mc = A.jacobiSvd(Eigen::ComputeThinU | Eigen::ComputeThinV).solve(rhs);
    ShiftLine line;
    line.point = {0.0, mc[1]};
    // A slope of 0.75 gives norm 1.25 and direction (0.8, 0.6).
    const double norm = std::sqrt(1.0 + mc[0] * mc[0]);
    line.direction = {1.0 / norm, mc[0] / norm};
    line.distance = points.front().distance;
    line.weight = 1.0 / poseRMS;
    double sum = 0.0;
    for (const ShiftPoint& p : points) {
        const double e = perpendicular(line.point, line.direction, p.a, p.b);
        sum += e * e;
    }
    line.error = sum / static_cast<double>(points.size());
    return line;
}

double lineDistance(const ShiftLine& line, const Vec2& x) { return perpendicular(line.point, line.direction, x.x, x.y); }

std::vector<ShiftLine> filterPointsByLineDistance(const std::vector<ShiftLine>& lines, const Vec2& x)
{
    std::vector<double> distances;
    distances.reserve(lines.size());
    for (const ShiftLine& l : lines) distances.push_back(lineDistance(l, x));
    // The flags are in the order of the distances, so index i means the same line in both.
    const std::vector<bool> keep = linesKeptByDistance(distances);
    std::vector<ShiftLine> kept;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (keep[i]) kept.push_back(lines[i]);
    return kept;
}

Vec2 findLinesCentre(const std::vector<ShiftLine>& lines, const Vec2& start)
{
    // One line alone fixes no point, as every point on it has distance zero.
    if (lines.size() < 2) return start;
    ShiftLineFit fit(lines);
    LeastSquares::Options options;
    options.maxEvaluations = kCentreSearchMaxEvaluations;
    Eigen::VectorXd x(2);
    // x carries the start into the solver and the solution out of it.
    x << start.x, start.y;
    const LeastSquares::Summary summary = LeastSquares::solve(fit, x, options);
    if (LeastSquares::failed(summary.termination))
        throw std::runtime_error(std::string("shift optimisation: the centre search failed (") +
                                 LeastSquares::terminationText(summary.termination) + ")");
    return {x[0], x[1]};
}

} // namespace KyrInfield
