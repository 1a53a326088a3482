#include "src/Infield/ShiftLines.h"

#include "src/Calibration/LineDistanceFilter.h"

#include <Eigen/Core>
#include <Eigen/SVD>
#include <unsupported/Eigen/NonLinearOptimization>
#include <unsupported/Eigen/NumericalDiff>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace KyrInfield {

using Vec2 = Vek_1_1::SVec2d<double>;

namespace {

double perpendicular(const Vec2& p, const Vec2& u, double x, double y)
{
    const double vx = p.x - x, vy = p.y - y;
    const double along = vx * u.x + vy * u.y;
    return std::hypot(vx - along * u.x, vy - along * u.y);
}

// One residual per line: the perpendicular distance of x from it, signed by
// the side of the line (the same sum of squares, smooth where a line passes
// through x).
struct ShiftLineFit {
    using Scalar = double;
    using InputType = Eigen::VectorXd;
    using ValueType = Eigen::VectorXd;
    using JacobianType = Eigen::MatrixXd;
    enum { InputsAtCompileTime = Eigen::Dynamic, ValuesAtCompileTime = Eigen::Dynamic };

    const std::vector<ShiftLine>* lines;

    int inputs() const { return 2; }
    int values() const { return static_cast<int>(lines->size()); }
    int operator()(const Eigen::VectorXd& x, Eigen::VectorXd& fvec) const
    {
        for (std::size_t i = 0; i < lines->size(); ++i)
        {
            const ShiftLine& l = (*lines)[i];
            fvec[static_cast<Eigen::Index>(i)] = (l.point.x - x[0]) * l.direction.y - (l.point.y - x[1]) * l.direction.x;
        }
        return 0;
    }
};

} // namespace

ShiftLine fitShiftLine(const std::vector<ShiftPoint>& points, double poseRMS)
{
    if (points.empty()) throw std::invalid_argument("shift line: a line needs at least one point");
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
    const Eigen::Vector2d mc = A.jacobiSvd(Eigen::ComputeThinU | Eigen::ComputeThinV).solve(rhs);
    ShiftLine line;
    line.point = {0.0, mc[1]};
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
    const std::vector<bool> keep = linesKeptByDistance(distances);
    std::vector<ShiftLine> kept;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (keep[i]) kept.push_back(lines[i]);
    return kept;
}

Vec2 findLinesCentre(const std::vector<ShiftLine>& lines, const Vec2& start)
{
    if (lines.size() < 2) return start;
    const ShiftLineFit functor{&lines};
    Eigen::NumericalDiff<ShiftLineFit> numDiff(functor);
    Eigen::LevenbergMarquardt<Eigen::NumericalDiff<ShiftLineFit>> lm(numDiff);
    lm.parameters.factor = 100.0;
    lm.parameters.maxfev = kCentreSearchMaxEvaluations;
    lm.parameters.ftol = std::sqrt(std::numeric_limits<double>::epsilon());
    lm.parameters.xtol = lm.parameters.ftol;
    lm.parameters.gtol = 0.0;
    Eigen::VectorXd x(2);
    x << start.x, start.y;
    lm.minimize(x);
    return {x[0], x[1]};
}

} // namespace KyrInfield
