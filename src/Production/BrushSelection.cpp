#include "src/Production/BrushSelection.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Production {

namespace {

double length(const Point3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
double dot(const Point3& a, const Point3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Point3 minus(const Point3& a, const Point3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

} // namespace

double shrinkPolygon(std::vector<Point3>& corners, const Point3& centre, double distance)
{
    double largest = 0.0;
    for (Point3& p : corners) {
        const Point3 offset = minus(p, centre);
        const double r = length(offset);
        largest = std::max(largest, r);
        if (r >= distance && r > 0.0) {
            const double f = distance / r;
            p = {p.x - offset.x * f, p.y - offset.y * f, p.z - offset.z * f};
        } else {
            p = centre;
        }
    }
    return largest;
}

std::vector<Point3> brushPath(std::vector<Point3> corners, double brush, double border)
{
    std::vector<Point3> path;
    if (corners.empty()) return path;
    Point3 centre{0, 0, 0};
    for (const Point3& p : corners) centre = {centre.x + p.x, centre.y + p.y, centre.z + p.z};
    const double f = 1.0 / static_cast<double>(corners.size());
    centre = {centre.x * f, centre.y * f, centre.z * f};
    double remaining = shrinkPolygon(corners, centre, border);
    while (brush > 0.0 && brush < remaining) {
        shrinkPolygon(corners, centre, brush);
        path.insert(path.end(), corners.begin(), corners.end());
        path.push_back(corners.front());
        remaining -= brush;
    }
    return path;
}

BrushSelection::BrushSelection(const std::vector<Point3>& path, double width)
    : m_radius2(0.25 * width * width)
{
    const double inf = std::numeric_limits<double>::infinity();
    m_low = {inf, inf, inf};
    m_high = {-inf, -inf, -inf};
    if (path.empty() || !(width > 0.0)) return;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const Point3& a = path[i];
        const Point3 d = i + 1 < path.size() ? minus(path[i + 1], a) : Point3{0, 0, 0};
        if (i + 1 < path.size() || path.size() == 1) m_segments.push_back({a, d, dot(d, d)});
        m_low = {std::min(m_low.x, a.x), std::min(m_low.y, a.y), std::min(m_low.z, a.z)};
        m_high = {std::max(m_high.x, a.x), std::max(m_high.y, a.y), std::max(m_high.z, a.z)};
    }
    const double r = 0.5 * width;
    m_low = {m_low.x - r, m_low.y - r, m_low.z - r};
    m_high = {m_high.x + r, m_high.y + r, m_high.z + r};
}

bool BrushSelection::contains(const Point3& p) const
{
    if (p.x < m_low.x || p.y < m_low.y || p.z < m_low.z || p.x > m_high.x || p.y > m_high.y || p.z > m_high.z)
        return false;
    for (const Segment& s : m_segments) {
        const Point3 ap = minus(p, s.a);
        double t = s.dd > 0.0 ? dot(ap, s.d) / s.dd : 0.0;
        t = std::clamp(t, 0.0, 1.0);
        const Point3 q{ap.x - t * s.d.x, ap.y - t * s.d.y, ap.z - t * s.d.z};
        if (dot(q, q) <= m_radius2) return true;
    }
    return false;
}

} // namespace Production
