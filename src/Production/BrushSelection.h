// The wall selection of the quality check's plane analysis: a brush of a
// given width drawn along concentric copies of a marker polygon (rings),
// and the test whether a point lies under it.
//
// Units: metres, in whatever frame the corners are given (the project's root
// coordinates in the plane analysis). Pure functions and a value type; no
// state is shared, any thread may use them.
#pragma once

#include "VekBase/Vec.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Production {

using Point3 = Vek_1_1::Vec3d<double>;

// Moves every corner towards `centre` by `distance` (a corner nearer than
// that lands on the centre). Returns the largest corner distance from the
// centre before the move; 0 for an empty list.
double shrinkPolygon(std::vector<Point3>& corners, const Point3& centre, double distance);

// The brush path of a polygon: the polygon moved in by `border`, then rings
// one brush width apart, each ring its corners in order and the first corner
// again; rings are added while the remaining radius (from the corners before
// any move) exceeds the brush width. The rings follow each other in one
// path. Empty when the polygon is no wider than one brush.
std::vector<Point3> brushPath(std::vector<Point3> corners, double brush, double border);

// The points swept by a brush of `width` along a path: within width / 2 of
// one of its segments (a one-point path is a dot of that radius). An empty
// path selects nothing.
class BrushSelection {
public:
    BrushSelection(const std::vector<Point3>& path, double width);
    bool contains(const Point3& p) const;
    std::size_t segmentCount() const { return m_segments.size(); }

private:
    struct Segment {
        Point3 a, d;  // start and direction (end - start)
        double dd;    // |d|^2
    };
    // The segments that reach each cell of a grid over the box (cells one
    // brush wide, at most kMaxCells per axis), so that a point is tested
    // against the few segments near it.
    static constexpr int kMaxCells = 256;
    int cellIndex(const Point3& p) const;
    void buildGrid();

    std::vector<Segment> m_segments;
    double m_radius2;
    Point3 m_low, m_high;  // the path's box grown by the radius
    double m_cell = 1.0;
    int m_dims[3] = {0, 0, 0};
    std::vector<std::vector<std::uint32_t>> m_cells;
};

} // namespace Production
