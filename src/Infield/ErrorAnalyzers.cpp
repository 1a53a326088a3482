#include "src/Infield/ErrorAnalyzers.h"

#include "src/Infield/InfieldGeometry.h"

using Vec3 = ErrorAnalyzer::Vec3;

namespace {

const Vec3 kBoardNormal(0, 0, 1);
const Vec3 kBoardOrigin(0, 0, 0);

Vek_1_1::SmartPtr<BoardInterpolator> boardPlane()
{
    return Vek_1_1::SmartPtr<BoardInterpolator>(new PlaneInterpolator(kBoardNormal, kBoardOrigin));
}

} // namespace

bool RayRayDistanceErrorAnalyzer::evaluate(const Vec3& origin0, const Vec3& direction0, const Vec3& origin1,
                                           const Vec3& direction1, std::vector<double>& errors,
                                           std::vector<Vec3>& points, std::vector<bool>& flags) const
{
    points.resize(1);
    errors.clear();
    flags.push_back(rayErrorFlag());
    Vec3 x0, x1;
    intersectRayWithPlane(origin0, direction0, kBoardOrigin, kBoardNormal, &x0);
    intersectRayWithPlane(origin1, direction1, kBoardOrigin, kBoardNormal, &x1);
    errors.push_back((x0 - x1).length());
    return true;
}

bool RayPointDistanceErrorAnalyzer::evaluate(const Vec3& origin0, const Vec3& direction0, const Vec3& origin1,
                                             const Vec3&, std::vector<double>& errors, std::vector<Vec3>&,
                                             std::vector<bool>& flags) const
{
    flags.push_back(rayErrorFlag());
    errors.clear();
    const Vec3 w = origin0 - origin1;
    const double s = w.dot(direction0);
    const Vec3 v = w - direction0 * s;
    errors.push_back(v.dot(v));
    return s < 0;
}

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
    flags.push_back(rayErrorFlag());
    Vec3 x0, x1;
    if (!m_surface->intersectRay(origin0, direction0, x0)) return false;
    if (!m_surface->intersectRay(origin1, direction1, x1)) return false;
    errors.clear();
    points.clear();
    const Vec3 d = x0 - x1;
    errors.push_back(d.dot(d));
    points.push_back((x0 + x1) * 0.5);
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
    Vec3 m;
    KyrInfield::closestPointsOfLines(origin0, direction0, origin1, direction1, &m);
    flags.push_back(rayErrorFlag());
    const Vec3 n = (direction0 + direction1) * 0.5;
    points.clear();
    // The foot point is told apart from a miss by the surface's answer, not
    // by its value: a feature straight above the board origin has the foot
    // (0, 0, 0) and is a valid measurement.
    Vec3 q;
    const bool found = m_surface->findClosestPoint(m, &n, q);
    points.push_back(found ? q : Vec3());
    if (!found) return false;
    errors.clear();
    errors.push_back((m - q).dot(n));
    return true;
}
