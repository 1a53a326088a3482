/*
 * Turns a marker polygon into a painted area and answers point queries against it. brushPath()
 * shrinks the corners step by step with shrinkPolygon() and strings the rings into one path; a
 * BrushSelection built from a path cuts it into segments and files them in a grid. contains() then
 * looks at a single cell, which is enough because buildGrid() enters a segment in each cell that
 * its box, grown by the radius, touches.
 */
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
        // The test r > 0 avoids a division by zero for a corner on the centre. A corner 2 m away
        // moved by 0.5 gets f = 0.25 and ends 1.5 m away.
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
    // With corner radius 1.0, border 0.1 and brush 0.3, remaining runs 1.0, 0.7, 0.4, 0.1: three
    // rings at radii 0.6, 0.3 and about 0. A brush of zero would not reduce remaining and the loop
    // would not end, hence the first test.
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
    // Written as a negation so that a NaN width is refused too. The box then stays inverted (low
    // is +infinity), and contains() finds nothing.
    if (path.empty() || !(width > 0.0)) return;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const Point3& a = path[i];
        const Point3 d = i + 1 < path.size() ? minus(path[i + 1], a) : Point3{0, 0, 0};
        // The last point of a longer path starts no segment and only widens the box. A lone point
        // becomes a segment of length zero.
        if (i + 1 < path.size() || path.size() == 1) m_segments.push_back({a, d, dot(d, d)});
        m_low = {std::min(m_low.x, a.x), std::min(m_low.y, a.y), std::min(m_low.z, a.z)};
        m_high = {std::max(m_high.x, a.x), std::max(m_high.y, a.y), std::max(m_high.z, a.z)};
    }
    const double r = 0.5 * width;
    m_low = {m_low.x - r, m_low.y - r, m_low.z - r};
    m_high = {m_high.x + r, m_high.y + r, m_high.z + r};
    m_cell = width;
    buildGrid();
}

void BrushSelection::buildGrid()
{
    const double extent[3] = {m_high.x - m_low.x, m_high.y - m_low.y, m_high.z - m_low.z};
    // One cell size serves all three axes. A box 51.2 m long with a 0.1 m brush would need 512
    // cells, so the cell grows to 0.2 m and 256 remain.
    for (double e : extent) m_cell = std::max(m_cell, e / kMaxCells);
    for (int a = 0; a < 3; ++a) m_dims[a] = std::max(1, static_cast<int>(std::ceil(extent[a] / m_cell)));
    m_cells.assign(static_cast<std::size_t>(m_dims[0]) * m_dims[1] * m_dims[2], {});
    const double r = std::sqrt(m_radius2);
    for (std::uint32_t i = 0; i < m_segments.size(); ++i) {
        const Segment& s = m_segments[i];
        const Point3 b{s.a.x + s.d.x, s.a.y + s.d.y, s.a.z + s.d.z};
        int lo[3], hi[3];
        const double from[3] = {std::min(s.a.x, b.x) - r, std::min(s.a.y, b.y) - r, std::min(s.a.z, b.z) - r};
        const double to[3] = {std::max(s.a.x, b.x) + r, std::max(s.a.y, b.y) + r, std::max(s.a.z, b.z) + r};
        const double origin[3] = {m_low.x, m_low.y, m_low.z};
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::clamp(static_cast<int>(std::floor((from[a] - origin[a]) / m_cell)), 0, m_dims[a] - 1);
            hi[a] = std::clamp(static_cast<int>(std::floor((to[a] - origin[a]) / m_cell)), 0, m_dims[a] - 1);
        }
        for (int x = lo[0]; x <= hi[0]; ++x)
            for (int y = lo[1]; y <= hi[1]; ++y)
                for (int z = lo[2]; z <= hi[2]; ++z)
                    m_cells[(static_cast<std::size_t>(z) * m_dims[1] + y) * m_dims[0] + x].push_back(i);
    }
}

int BrushSelection::cellIndex(const Point3& p) const
{
    // The cast equals floor because contains() has already turned away points below the box. A
    // point on the upper face can give an index equal to the cell count, which the clamp moves to
    // the last cell. The index formula must stay the same as in buildGrid().
    const int x = std::clamp(static_cast<int>((p.x - m_low.x) / m_cell), 0, m_dims[0] - 1);
    const int y = std::clamp(static_cast<int>((p.y - m_low.y) / m_cell), 0, m_dims[1] - 1);
    const int z = std::clamp(static_cast<int>((p.z - m_low.z) / m_cell), 0, m_dims[2] - 1);
    return (z * m_dims[1] + y) * m_dims[0] + x;
}

bool BrushSelection::contains(const Point3& p) const
{
    if (p.x < m_low.x || p.y < m_low.y || p.z < m_low.z || p.x > m_high.x || p.y > m_high.y || p.z > m_high.z)
        return false;
    if (m_cells.empty()) return false;
    for (const std::uint32_t i : m_cells[static_cast<std::size_t>(cellIndex(p))]) {
        const Segment& s = m_segments[i];
        const Point3 ap = minus(p, s.a);
        // t is the place on the segment nearest to the point, 0 at the start and 1 at the end. The
        // clamp gives the stroke round ends; a segment of length zero uses its start.
        double t = s.dd > 0.0 ? dot(ap, s.d) / s.dd : 0.0;
        t = std::clamp(t, 0.0, 1.0);
        const Point3 q{ap.x - t * s.d.x, ap.y - t * s.d.y, ap.z - t * s.d.z};
        if (dot(q, q) <= m_radius2) return true;
    }
    return false;
}

} // namespace Production
