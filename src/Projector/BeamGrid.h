// The first beam in list order whose position lies within a radius of a
// projected dot, found on a grid of cells of the radius's size instead of a
// scan of the whole list. Beams move (their positions are running means) and
// new beams are appended while dots are assigned; the grid follows both.
// It gives exactly the beam the plain scan gives: the same squared distance
// (summed in float, compared in double) over the beams of the 3 x 3 cells
// around the dot, which hold every beam the radius can reach.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include <opencv2/core.hpp>

namespace Kyr::Projector {

// Squared distance as the assignment compares it.
inline bool withinRadius(float bx, float by, cv::Point2f p, double r2)
{
    const float dx = bx - p.x, dy = by - p.y;
    const float d2 = dx * dx + dy * dy;
    return static_cast<double>(d2) < r2;
}

// The plain scan: the first of `count` positions within the radius, -1 when none.
template <class Positions>
int firstWithinLinear(const Positions& at, int count, cv::Point2f p, double r2)
{
    for (int k = 0; k < count; ++k) {
        const cv::Point2f b = at(k);
        if (withinRadius(b.x, b.y, p, r2))
            return k;
    }
    return -1;
}

class BeamGrid {
public:
    // A little larger than the radius, so that rounding never hides a beam
    // the radius reaches two cells away.
    explicit BeamGrid(double radius) : m_cell(radius * 1.001), m_r2(radius * radius) {}

    void insert(int index, cv::Point2f p)
    {
        std::int64_t key;
        if (!keyOf(p, key))
            return;
        std::vector<int>& cell = m_cells[key];
        cell.insert(std::lower_bound(cell.begin(), cell.end(), index), index);
    }

    void move(int index, cv::Point2f from, cv::Point2f to)
    {
        std::int64_t a = 0, b = 0;
        const bool hadCell = keyOf(from, a), hasCell = keyOf(to, b);
        if (hadCell == hasCell && (!hadCell || a == b))
            return;
        if (hadCell) {
            std::vector<int>& cell = m_cells[a];
            const auto it = std::lower_bound(cell.begin(), cell.end(), index);
            if (it != cell.end() && *it == index)
                cell.erase(it);
        }
        if (hasCell)
            insert(index, to);
    }

    // The lowest index within the radius of p; -1 when none; kOffGrid for a
    // finite dot too far out for the grid (the caller scans the list).
    static constexpr int kOffGrid = -2;
    template <class Positions>
    int firstWithin(const Positions& at, cv::Point2f p) const
    {
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return -1;
        if (std::abs(p.x) > 0.9e9f || std::abs(p.y) > 0.9e9f)
            return kOffGrid;
        const std::int64_t cx = cellOf(p.x), cy = cellOf(p.y);
        int best = -1;
        for (std::int64_t y = cy - 1; y <= cy + 1; ++y)
            for (std::int64_t x = cx - 1; x <= cx + 1; ++x) {
                const auto found = m_cells.find(pack(x, y));
                if (found == m_cells.end())
                    continue;
                for (const int k : found->second) {
                    if (best >= 0 && k >= best)
                        break;
                    const cv::Point2f b = at(k);
                    if (withinRadius(b.x, b.y, p, m_r2)) {
                        best = k;
                        break;
                    }
                }
            }
        return best;
    }

private:
    std::int64_t cellOf(float v) const { return static_cast<std::int64_t>(std::floor(v / m_cell)); }
    static std::int64_t pack(std::int64_t x, std::int64_t y)
    {
        return (x << 32) ^ static_cast<std::int64_t>(static_cast<std::uint32_t>(y));
    }
    bool keyOf(cv::Point2f p, std::int64_t& key) const
    {
        // Positions that are not finite never match; those far outside any
        // image stay off the grid (only an off-grid dot, scanned, can reach them).
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::abs(p.x) > 1e9f || std::abs(p.y) > 1e9f)
            return false;
        key = pack(cellOf(p.x), cellOf(p.y));
        return true;
    }

    double m_cell;
    double m_r2;
    std::unordered_map<std::int64_t, std::vector<int>> m_cells;
};

} // namespace Kyr::Projector
