/*
 * Builds a triangle mesh over scattered 3D points and answers where a line meets it or which point
 * of it lies closest. The constructor triangulates the points by their x and y alone, so the mesh
 * is a height surface, and stores the accepted triangles in m_triangles. Both queries scan that
 * whole list, so their cost grows with its size. A miss is a pair of default vectors, told from a
 * hit by its normal, since stored normals have unit length.
 */
#include "VekLib2/PointsInterpolation.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace Tamv6m2p4i30t0 {

namespace {

using Vec3 = _3DPointsInterpolation::Vec3;

// A vector of length zero gives the default Vec3 instead of a division by zero.
Vec3 unit(const Vec3& v)
{
    const double l = v.length();
    return l > 0 ? v * (1.0 / l) : Vec3();
}

// Closest point of triangle abc to p (the regions of the triangle's Voronoi diagram).
Vec3 closestOnTriangle(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c)
{
    // The signs of d1 to d6 pick a corner, an edge or the face. With a=(0,0,0), b=(4,0,0),
    // c=(0,4,0) and p=(1,1,3), va=128, vb=64 and vc=64, so the face case returns a + ab/4 + ac/4 =
    // (1,1,0).
    const Vec3 ab = b - a, ac = c - a, ap = p - a;
    const double d1 = ab.dot(ap), d2 = ac.dot(ap);
    if (d1 <= 0 && d2 <= 0) return a;
    const Vec3 bp = p - b;
    const double d3 = ab.dot(bp), d4 = ac.dot(bp);
    if (d3 >= 0 && d4 <= d3) return b;
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
    const Vec3 cp = p - c;
    const double d5 = ab.dot(cp), d6 = ac.dot(cp);
    if (d6 >= 0 && d5 <= d6) return c;
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    const double denom = 1.0 / (va + vb + vc);
    return a + ab * (vb * denom) + ac * (vc * denom);
}

} // namespace

_3DPointsInterpolation::_3DPointsInterpolation(const std::vector<Vec3>& points, double maxEdge, bool, double,
                                               const Vec3*)
{
    if (points.size() < 3) return;
    double minX = points[0].x, maxX = minX, minY = points[0].y, maxY = minY;
    for (const Vec3& p : points) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    // Subdiv2D works in an integer rectangle: the points are triangulated in
    // a frame where their span is 1000 units, inside a rectangle three times as wide.
    const double span = std::max({maxX - minX, maxY - minY, 1e-12});
    // With x from 10 to 14 and y from 0 to 2 the span is 4, and (12, 2) becomes (1500, 1500). Both
    // axes share one scale, since the Delaunay criterion depends on the shape.
    const auto planar = [&](const Vec3& p) {
        return cv::Point2f(static_cast<float>(1000.0 + 1000.0 * (p.x - minX) / span),
                           static_cast<float>(1000.0 + 1000.0 * (p.y - minY) / span));
    };
    cv::Subdiv2D subdiv(cv::Rect(0, 0, 3000, 3000));
    // Triangle corners come back as the inserted coordinates; the corners of
    // the enclosing virtual triangle are no point and drop those triangles.
    std::map<std::pair<float, float>, std::size_t> pointOf;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const cv::Point2f p = planar(points[i]);
        // Of several points with the same planar coordinates, such as two heights at one x and y,
        // the first is kept and the others never become a corner.
        if (pointOf.emplace(std::pair{p.x, p.y}, i).second) subdiv.insert(p);
    }
    std::vector<cv::Vec6f> triangles;
    subdiv.getTriangleList(triangles);
    for (const cv::Vec6f& t : triangles) {
        Vec3 corner[3];
        bool ok = true;
        for (int k = 0; k < 3 && ok; ++k) {
            const auto found = pointOf.find(std::pair{t[2 * k], t[2 * k + 1]});
            ok = found != pointOf.end();
            if (ok) corner[k] = points[found->second];
        }
        if (!ok) continue;
        const Vec3 n = (corner[1] - corner[0]).cross(corner[2] - corner[0]);
        if (n.length() <= 0) continue;
        const double longest =
            std::max({(corner[1] - corner[0]).length(), (corner[2] - corner[1]).length(), (corner[0] - corner[2]).length()});
        // Lengths are taken between the original 3D points, so a steep step in z is cut as well as
        // a wide gap in x and y.
        if (longest > maxEdge) continue;
        Vec3 normal = unit(n);
        // Turns the normals to the side of positive z, whatever order the corners came in.
        if (normal.z < 0) normal = normal * -1.0;
        m_triangles.push_back({corner[0], corner[1], corner[2], normal});
    }
}

std::pair<Vec3, Vec3> _3DPointsInterpolation::findPointInPlanes(const Vec3& origin, const Vec3& direction, bool,
                                                                std::size_t* triangle, bool) const
{
    std::pair<Vec3, Vec3> best{};
    double bestT = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < m_triangles.size(); ++i) {
        const Triangle& t = m_triangles[i];
        // Moeller-Trumbore, the ray taken as a line.
        const Vec3 e1 = t.b - t.a, e2 = t.c - t.a, p = direction.cross(e2);
        const double det = e1.dot(p);
        if (std::abs(det) < 1e-15) continue;
        const Vec3 s = origin - t.a;
        const double u = s.dot(p) / det;
        if (u < 0 || u > 1) continue;
        const Vec3 q = s.cross(e1);
        const double v = direction.dot(q) / det;
        if (v < 0 || u + v > 1) continue;
        const double along = e2.dot(q) / det;
        // Hits behind the origin count too; the smallest absolute value wins. It is measured in
        // lengths of direction: from height 5, (0,0,-2) reaches z=0 at 2.5. Without a hit,
        // *triangle keeps its old value.
        if (std::abs(along) < std::abs(bestT)) {
            bestT = along;
            best = {origin + direction * along, t.normal};
            if (triangle) *triangle = i;
        }
    }
    return best;
}

std::pair<Vec3, Vec3> _3DPointsInterpolation::findClosestPoint(const Vec3& point, const Vec3* direction,
                                                               std::size_t* triangle, bool* inside) const
{
    if (direction) {
        auto hit = findPointInPlanes(point, *direction, false, triangle, false);
        if (inside) *inside = !(hit.second == Vec3());
        return hit;
    }
    std::pair<Vec3, Vec3> best{};
    double bestDistance = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < m_triangles.size(); ++i) {
        const Triangle& t = m_triangles[i];
        const Vec3 q = closestOnTriangle(point, t.a, t.b, t.c);
        const double d = (q - point).length();
        if (d < bestDistance) {
            bestDistance = d;
            best = {q, t.normal};
            if (triangle) *triangle = i;
        }
    }
    // Tells that some triangle was found, not that the point projects into one; an empty mesh
    // gives false.
    if (inside) *inside = !(best.second == Vec3());
    return best;
}

} // namespace Tamv6m2p4i30t0
