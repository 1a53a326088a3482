/*
 * Measures how far the two viewing rays of a board feature disagree, or how far one ray passes
 * from a known 3-D point, and reports the result as an error value with a flag and, for some
 * analysers, a point. Each measurement comes in two forms: evaluate replaces the caller's old
 * errors, while appendEvaluation adds to lists that already hold other results and touches them
 * only once the measurement is known to be valid. The formulas sit in shared helpers, except in
 * DistanceInPlaneErrorAnalyzer, whose two methods repeat theirs and must be changed together.
 */
#include "src/Infield/ErrorAnalyzers.h"

#include "src/Infield/InfieldGeometry.h"

using Vec3 = ErrorAnalyzer::Vec3;

namespace {

// The normal has unit length and, with the origin, serves both the direct intersection in
// boardHitDistance and the surface from boardPlane, so the analysers agree on one plane.
const Vec3 kBoardNormal(0, 0, 1);
const Vec3 kBoardOrigin(0, 0, 0);

Vek_1_1::SmartPtr<BoardInterpolator> boardPlane()
{
    return Vek_1_1::SmartPtr<BoardInterpolator>(new PlaneInterpolator(kBoardNormal, kBoardOrigin));
}

// Where the two rays meet the board plane, how far apart.
double boardHitDistance(const Vec3& origin0, const Vec3& direction0, const Vec3& origin1, const Vec3& direction1)
{
    Vec3 x0, x1;
    intersectRayWithPlane(origin0, direction0, kBoardOrigin, kBoardNormal, &x0);
    intersectRayWithPlane(origin1, direction1, kBoardOrigin, kBoardNormal, &x1);
    // This is a plain length, not a square as in lineDistance: hits at (1, 2, 0) and (4, 6, 0)
    // give 5, not 25.
    return (x0 - x1).length();
}

// The squared distance of `point` from the line through origin along the
// unit direction, and whether the point lies in front of the origin.
std::pair<double, bool> lineDistance(const Vec3& origin, const Vec3& direction, const Vec3& point)
{
    // The vector runs from the point back to the origin, so its projection s is negative for a
    // point in front. With origin (0, 0, 0), direction (0, 0, 1) and point (3, 4, 10), s is -10, v
    // is (-3, -4, 0) and the result is 25 and true.
    const Vec3 w = origin - point;
    const double s = w.dot(direction);
    // Removing the part along the ray this way is right only for a unit direction; another length
    // would scale s and leave some of it in v.
    const Vec3 v = w - direction * s;
    // The comparison is strict, so a point exactly at the origin does not count as in front.
    return {v.dot(v), s < 0};
}

} // namespace

bool ErrorAnalyzer::appendEvaluation(const Vec3& origin0, const Vec3& direction0, const Vec3& origin1,
                                     const Vec3& direction1, std::vector<double>& errors, std::vector<Vec3>& points,
                                     std::vector<bool>& flags) const
{
    // Lists of its own are needed because evaluate may clear errors or points and may add a flag
    // even when it answers false; the caller's lists must survive both.
    std::vector<double> e;
    std::vector<Vec3> p;
    std::vector<bool> f;
    if (!evaluate(origin0, direction0, origin1, direction1, e, p, f)) return false;
    errors.insert(errors.end(), e.begin(), e.end());
    points.insert(points.end(), p.begin(), p.end());
    flags.insert(flags.end(), f.begin(), f.end());
    return true;
}

bool RayRayDistanceErrorAnalyzer::evaluate(const Vec3& origin0, const Vec3& direction0, const Vec3& origin1,
                                           const Vec3& direction1, std::vector<double>& errors,
                                           std::vector<Vec3>& points, std::vector<bool>& flags) const
{
    // Only the size matters here: an element already in the list keeps its old value, and the
    // consumer must not read it.
    points.resize(1);
    errors.clear();
    flags.push_back(rayErrorFlag());
    errors.push_back(boardHitDistance(origin0, direction0, origin1, direction1));
    return true;
}

bool RayRayDistanceErrorAnalyzer::appendEvaluation(const Vec3& origin0, const Vec3& direction0, const Vec3& origin1,
                                                   const Vec3& direction1, std::vector<double>& errors,
                                                   std::vector<Vec3>& points, std::vector<bool>& flags) const
{
    errors.push_back(boardHitDistance(origin0, direction0, origin1, direction1));
    // The placeholder keeps points in step with errors when several measurements share the lists.
    points.emplace_back();
    flags.push_back(rayErrorFlag());
    return true;
}

bool RayPointDistanceErrorAnalyzer::evaluate(const Vec3& origin0, const Vec3& direction0, const Vec3& origin1,
                                             const Vec3&, std::vector<double>& errors, std::vector<Vec3>&,
                                             std::vector<bool>& flags) const
{
    flags.push_back(rayErrorFlag());
    errors.clear();
    const auto [squared, inFront] = lineDistance(origin0, direction0, origin1);
    // The error is stored even for a point behind the origin; the return value alone tells the
    // caller that it is invalid.
    errors.push_back(squared);
    return inFront;
}

bool RayPointDistanceErrorAnalyzer::appendEvaluation(const Vec3& origin0, const Vec3& direction0, const Vec3& origin1,
                                                     const Vec3&, std::vector<double>& errors, std::vector<Vec3>&,
                                                     std::vector<bool>& flags) const
{
    const auto [squared, inFront] = lineDistance(origin0, direction0, origin1);
    // Unlike evaluate, this checks first, so a point that is not in front leaves no error or flag
    // behind.
    if (!inFront) return false;
    errors.push_back(squared);
    flags.push_back(rayErrorFlag());
    return true;
}

// The emptiness test runs before the points are moved, and only the chosen branch is evaluated, so
// the move happens just when a mesh is built from them.
DistanceInPlaneErrorAnalyzer::DistanceInPlaneErrorAnalyzer(std::vector<Vec3> boardPoints)
    : ErrorAnalyzer(true),
      m_surface(boardPoints.empty() ? boardPlane()
                                    : Vek_1_1::SmartPtr<BoardInterpolator>(new MeshBasedInterpolator(std::move(boardPoints))))
{
}

bool DistanceInPlaneErrorAnalyzer::evaluate(const Vec3& origin0, const Vec3& direction0, const Vec3& origin1,
                                            const Vec3& direction1, std::vector<double>& errors,
                                            std::vector<Vec3>& points, std::vector<bool>& flags) const
{
    // The flag goes in before the intersections so that a miss adds one too; callers that count
    // flags per call depend on this.
    flags.push_back(rayErrorFlag());
    Vec3 x0, x1;
    if (!m_surface->intersectRay(origin0, direction0, x0)) return false;
    if (!m_surface->intersectRay(origin1, direction1, x1)) return false;
    // Clearing waits until both rays have hit, which keeps the previous errors and points intact
    // after a miss.
    errors.clear();
    points.clear();
    const Vec3 d = x0 - x1;
    // Hits at (1, 0, 0) and (4, 4, 0) give the error 25 and, below, the midpoint (2.5, 2, 0).
    errors.push_back(d.dot(d));
    points.push_back((x0 + x1) * 0.5);
    return true;
}

bool DistanceInPlaneErrorAnalyzer::appendEvaluation(const Vec3& origin0, const Vec3& direction0, const Vec3& origin1,
                                                    const Vec3& direction1, std::vector<double>& errors,
                                                    std::vector<Vec3>& points, std::vector<bool>& flags) const
{
    Vec3 x0, x1;
    if (!m_surface->intersectRay(origin0, direction0, x0) || !m_surface->intersectRay(origin1, direction1, x1))
        return false;
    const Vec3 d = x0 - x1;
    errors.push_back(d.dot(d));
    points.push_back((x0 + x1) * 0.5);
    flags.push_back(rayErrorFlag());
    return true;
}

DistanceToPlaneErrorAnalyzer::DistanceToPlaneErrorAnalyzer(std::vector<Vec3> boardPoints)
    : ErrorAnalyzer(false), m_boardPoints(std::move(boardPoints)), m_surface(boardPlane())
{
}

bool DistanceToPlaneErrorAnalyzer::evaluate(const Vec3& origin0, const Vec3& direction0, const Vec3& origin1,
                                            const Vec3& direction1, std::vector<double>& errors,
                                            std::vector<Vec3>& points, std::vector<bool>& flags) const
{
    const Height h = height(origin0, direction0, origin1, direction1);
    flags.push_back(rayErrorFlag());
    points.clear();
    // A miss still replaces the points, with one default element, while errors keep their old
    // content.
    points.push_back(h.found ? h.foot : Vec3());
    if (!h.found) return false;
    errors.clear();
    errors.push_back(h.value);
    return true;
}

bool DistanceToPlaneErrorAnalyzer::appendEvaluation(const Vec3& origin0, const Vec3& direction0, const Vec3& origin1,
                                                    const Vec3& direction1, std::vector<double>& errors,
                                                    std::vector<Vec3>& points, std::vector<bool>& flags) const
{
    const Height h = height(origin0, direction0, origin1, direction1);
    if (!h.found) return false;
    errors.push_back(h.value);
    points.push_back(h.foot);
    flags.push_back(rayErrorFlag());
    return true;
}

DistanceToPlaneErrorAnalyzer::Height DistanceToPlaneErrorAnalyzer::height(const Vec3& origin0, const Vec3& direction0,
                                                                          const Vec3& origin1,
                                                                          const Vec3& direction1) const
{
    Vec3 m;
    KyrInfield::midpointOfLines(origin0, direction0, origin1, direction1, m);
    // The mean is not normalised, so it gets shorter as the angle between the two rays grows, and
    // the height below shrinks with it.
    const Vec3 n = (direction0 + direction1) * 0.5;
    // The foot point is told apart from a miss by the surface's answer, not
    // by its value: a feature straight above the board origin has the foot
    // (0, 0, 0) and is a valid measurement.
    Height h;
    h.found = m_surface->findClosestPoint(m, &n, h.foot);
    // The offset from the foot is vertical, so only n.z counts: a feature at height 2 seen by two
    // rays with z component -0.9 gives -1.8. The sign tells the side of the plane and is kept.
    if (h.found) h.value = (m - h.foot).dot(n);
    return h;
}
