// The first beam in list order whose position lies within a radius of a
// projected dot, found on a grid of cells instead of a scan of the whole list.
// Beams move (their positions are running means) and new beams are appended
// while dots are assigned; the grid follows both. It gives exactly the beam
// the plain scan gives: the same squared distance (summed in float, compared
// in double) over the beams of the 3 x 3 cells around the dot, which hold
// every beam the radius can reach.
//
// The cells, a little wider than the radius, cover a box given up front, one
// that holds every position a beam can take during the frame: the beams'
// positions and the frame's dots (a running mean stays between the two; the
// box keeps a margin for rounding), at most kMaxCellsPerAxis cells a side
// about the positions' median. Each cell keeps its beams in a list ordered by
// index; a beam outside the box goes to a spill list that every search looks
// through.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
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

// Positions the grid takes: finite and within any image's reach.
inline bool onGrid(cv::Point2f p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::abs(p.x) <= 1e9f && std::abs(p.y) <= 1e9f;
}

class BeamGrid {
public:
    static constexpr int kMaxCellsPerAxis = 2048;

    // `reach`: the positions the beams can take (see above).
    BeamGrid(double radius, const std::vector<cv::Point2f>& reach) : m_r2(radius * radius)
    {
        std::vector<float> xs, ys;
        for (const cv::Point2f& p : reach)
            if (onGrid(p)) {
                xs.push_back(p.x);
                ys.push_back(p.y);
            }
        if (xs.empty())
            return;
        // A little larger than the radius, so that rounding never hides a beam
        // the radius reaches two cells away; a margin of two cells each side.
        m_cell = radius * 1.001;
        if (!(m_cell > 0.0))
            m_cell = 1.0;
        const auto [lowX, highX] = span(xs);
        const auto [lowY, highY] = span(ys);
        m_origin = {lowX - 2 * m_cell, lowY - 2 * m_cell};
        m_cols = static_cast<int>(std::floor((highX - lowX) / m_cell)) + 5;
        m_rows = static_cast<int>(std::floor((highY - lowY) / m_cell)) + 5;
        m_head.assign(static_cast<std::size_t>(m_cols) * static_cast<std::size_t>(m_rows), kNone);
        m_next.reserve(reach.size());
    }

    void insert(int index, cv::Point2f p)
    {
        if (!onGrid(p))
            return;
        if (index >= static_cast<int>(m_next.size()))
            m_next.resize(static_cast<std::size_t>(index) + 1, kNone);
        const int cell = cellOf(p);
        if (cell == kNone) {
            m_spill.insert(std::lower_bound(m_spill.begin(), m_spill.end(), index), index);
            return;
        }
        int* link = &m_head[static_cast<std::size_t>(cell)];
        while (*link != kNone && *link < index)
            link = &m_next[static_cast<std::size_t>(*link)];
        m_next[static_cast<std::size_t>(index)] = *link;
        *link = index;
    }

    void move(int index, cv::Point2f from, cv::Point2f to)
    {
        const bool had = onGrid(from), has = onGrid(to);
        if (had == has && (!had || cellOf(from) == cellOf(to)))
            return;
        if (had)
            remove(index, cellOf(from));
        if (has)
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
        int best = -1;
        const auto scan = [&](int k, const auto& next) {
            for (; k != kNone && (best < 0 || k < best); k = next(k))
                if (const cv::Point2f b = at(k); withinRadius(b.x, b.y, p, m_r2)) {
                    best = k;
                    return;
                }
        };
        if (!m_head.empty()) {
            const long cx = column(p.x), cy = row(p.y);
            const auto along = [this](int k) { return m_next[static_cast<std::size_t>(k)]; };
            for (long y = std::max(cy - 1, 0L); y <= std::min(cy + 1, static_cast<long>(m_rows) - 1); ++y)
                for (long x = std::max(cx - 1, 0L); x <= std::min(cx + 1, static_cast<long>(m_cols) - 1); ++x)
                    scan(m_head[static_cast<std::size_t>(y * m_cols + x)], along);
        }
        for (std::size_t s = 0; s < m_spill.size(); ++s)
            if (const int k = m_spill[s]; best < 0 || k < best) {
                if (const cv::Point2f b = at(k); withinRadius(b.x, b.y, p, m_r2))
                    best = k;
            } else {
                break;
            }
        return best;
    }

private:
    static constexpr int kNone = -1;

    // The range of the values, or, when that needs more than kMaxCellsPerAxis
    // cells, that many cells about their median (far outliers then spill).
    std::pair<double, double> span(std::vector<float>& v) const
    {
        const auto [low, high] = std::minmax_element(v.begin(), v.end());
        const double width = (kMaxCellsPerAxis - 5) * m_cell;
        if (*high - static_cast<double>(*low) <= width)
            return {*low, *high};
        const auto middle = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
        std::nth_element(v.begin(), middle, v.end());
        return {*middle - 0.5 * width, *middle + 0.5 * width};
    }

    // Column and row of a coordinate; out-of-range values stay out of range.
    long column(float v) const { return clampedIndex((v - m_origin.x) / m_cell); }
    long row(float v) const { return clampedIndex((v - m_origin.y) / m_cell); }
    static long clampedIndex(double c) { return static_cast<long>(std::floor(std::clamp(c, -2.0, 2.0e9))); }

    // The cell of a position the grid takes; kNone outside the box.
    int cellOf(cv::Point2f p) const
    {
        if (m_head.empty())
            return kNone;
        const long x = column(p.x), y = row(p.y);
        if (x < 0 || y < 0 || x >= m_cols || y >= m_rows)
            return kNone;
        return static_cast<int>(y * m_cols + x);
    }

    void remove(int index, int cell)
    {
        if (cell == kNone) {
            const auto it = std::lower_bound(m_spill.begin(), m_spill.end(), index);
            if (it != m_spill.end() && *it == index)
                m_spill.erase(it);
            return;
        }
        int* link = &m_head[static_cast<std::size_t>(cell)];
        while (*link != kNone && *link != index)
            link = &m_next[static_cast<std::size_t>(*link)];
        if (*link == index)
            *link = m_next[static_cast<std::size_t>(index)];
    }

    double m_r2;
    double m_cell = 1.0;
    cv::Point2d m_origin{0, 0};
    int m_cols = 0, m_rows = 0;
    std::vector<int> m_head;  // first beam of each cell
    std::vector<int> m_next;  // next beam of the same cell, by beam index
    std::vector<int> m_spill; // beams outside the box, ascending
};

} // namespace Kyr::Projector
