// A surface interpolated over measured 3-D points of a nearly flat object
// (a calibration board): the points are triangulated over their x and y
// (Delaunay) and the surface is linear on each triangle.
//
// Both queries answer a pair (point, normal): the normal is the unit normal
// of the triangle that was hit and the zero vector exactly when there is no
// result (the point then is the zero vector too). The object is immutable
// after construction; its queries may run on several threads at once.
#pragma once

#include "VekBase/Vec.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace Tamv6m2p4i30t0 {

class _3DPointsInterpolation {
public:
    using Vec3 = Vek_1_1::Vec3d<double>;

    // `points` in any order; fewer than three points, or points that do not
    // span an area, give a surface that every query misses. The other
    // arguments are the library's tuning values (maximum edge length in the
    // unit of the points, whether to drop long edges, the neighbourhood
    // factor, an optional viewing direction); this surface keeps every
    // Delaunay triangle whose edges are not longer than `maxEdge`.
    _3DPointsInterpolation(const std::vector<Vec3>& points, double maxEdge, bool dropLongEdges, double factor,
                           const Vec3* viewDirection);

    // Where the line through origin along direction meets the surface (the
    // hit nearest to the origin, in front of or behind it).
    std::pair<Vec3, Vec3> findPointInPlanes(const Vec3& origin, const Vec3& direction, bool, std::size_t* triangle,
                                            bool) const;
    // The surface point of `point`: along `direction` when one is given,
    // else the nearest surface point.
    std::pair<Vec3, Vec3> findClosestPoint(const Vec3& point, const Vec3* direction, std::size_t* triangle,
                                           bool* inside) const;

    std::size_t triangleCount() const { return m_triangles.size(); }

private:
    struct Triangle {
        Vec3 a, b, c, normal;
    };
    std::vector<Triangle> m_triangles;
};

} // namespace Tamv6m2p4i30t0
