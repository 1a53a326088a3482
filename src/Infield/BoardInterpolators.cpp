/*
 * Answers board queries by passing them to the plane intersection or to the point interpolation,
 * and turns each one's own sign of a miss into a bool.
 */
#include "src/Infield/BoardInterpolators.h"

#include "src/Infield/InfieldGeometry.h"

using Vec3 = BoardInterpolator::Vec3;

Vec3 BoardInterpolator::closestPoint(const Vec3& point, const Vec3* direction) const
{
    Vec3 foot;
    return findClosestPoint(point, direction, foot) ? foot : Vec3();
}

bool PlaneInterpolator::intersectRay(const Vec3& origin, const Vec3& direction, Vec3& hit) const
{
    return intersectRayWithPlane(origin, direction, m_point, m_normal, &hit) == 0;
}

bool PlaneInterpolator::findClosestPoint(const Vec3& point, const Vec3*, Vec3& foot) const
{
    // Shooting a ray from the point along the normal gives the orthogonal foot, so the direction
    // hint is not needed. For the plane z = 1 the point (3, 4, 5) gives (3, 4, 1).
    return intersectRayWithPlane(point, m_normal, m_point, m_normal, &foot) == 0;
}

MeshBasedInterpolator::MeshBasedInterpolator(std::vector<Vec3> points)
    : m_interpolation(std::make_unique<Tamv6m2p4i30t0::_3DPointsInterpolation>(points, 1000.0, true, 1.3, nullptr))
{
}

bool MeshBasedInterpolator::intersectRay(const Vec3& origin, const Vec3& direction, Vec3& hit) const
{
    const auto [p, s] = m_interpolation->findPointInPlanes(origin, direction, false, nullptr, false);
    // A zero second vector marks a miss. The point itself cannot serve as the test, because the
    // board origin is a valid hit.
    if (s == Vec3()) return false;
    hit = p;
    return true;
}

bool MeshBasedInterpolator::findClosestPoint(const Vec3& point, const Vec3* direction, Vec3& foot) const
{
    const auto [p, s] = m_interpolation->findClosestPoint(point, direction, nullptr, nullptr);
    if (s == Vec3()) return false;
    foot = p;
    return true;
}
