/*
 * Answers radius and nearest-neighbour queries on the rows of a float matrix with a nanoflann k-d
 * tree. The tree reads coordinates through an adaptor that refers to the caller's matrix instead
 * of copying it. radiusSearch collects all matches in the scratch list and sorts them afterwards,
 * while nearestWithin lets NearestResults keep a bounded, sorted list directly in the caller's
 * arrays. Both order by distance and then row, so results do not depend on the order in which the
 * tree visits points.
 */
#include "src/ScanPoints/PointTree.h"

#include <nanoflann.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Tamv6m2p4i30t0 {

namespace {
struct MatAdaptor {
    const cv::Mat& points;
    std::size_t kdtree_get_point_count() const { return static_cast<std::size_t>(points.rows); }
    float kdtree_get_pt(std::size_t i, std::size_t dim) const
    {
        return points.ptr<float>(static_cast<int>(i))[dim];
    }
    template <class Box>
    bool kdtree_get_bbox(Box&) const
    {
        // False tells nanoflann to compute the bounding box from the points itself.
        return false;
    }
};
// The `capacity` nearest candidates within a squared radius, kept sorted by
// (distance, row). The tree offers a candidate only when it is strictly
// nearer than worstDist(), so the bound is the next float above the worst
// kept distance: a candidate at that distance is offered and the lower row wins.
class NearestResults {
public:
    // The capacity must be at least 1, since a full list is compared through its last entry; rows
    // and dists need room for that many entries.
    NearestResults(int capacity, float radius2, int* rows, float* dists)
        : m_capacity(capacity), m_bound(std::nextafter(radius2, std::numeric_limits<float>::infinity())),
          m_rows(rows), m_dists(dists)
    {
    }
    std::size_t size() const { return static_cast<std::size_t>(m_count); }
    bool full() const { return m_count == m_capacity; }
    float worstDist() const { return m_bound; }
    // Insertion sort from the tail; when full, the last entry is overwritten. With capacity 2
    // holding (0.1, row 5) and (0.4, row 9), candidate (0.4, row 3) replaces row 9. Returning true
    // lets the search go on.
    bool addPoint(float dist, unsigned index)
    {
        const int row = static_cast<int>(index);
        if (!(dist < m_bound)) return true;
        if (full() && !nearer(dist, row, m_dists[m_count - 1], m_rows[m_count - 1])) return true;
        int i = full() ? m_count - 1 : m_count++;
        for (; i > 0 && nearer(dist, row, m_dists[i - 1], m_rows[i - 1]); --i) {
            m_dists[i] = m_dists[i - 1];
            m_rows[i] = m_rows[i - 1];
        }
        m_dists[i] = dist;
        m_rows[i] = row;
        // The bound stays at the search radius until the list is full; from then on it shrinks and
        // lets the tree skip farther branches.
        if (full()) m_bound = std::nextafter(m_dists[m_count - 1], std::numeric_limits<float>::infinity());
        return true;
    }

private:
    static bool nearer(float d, int r, float d2, int r2) { return d != d2 ? d < d2 : r < r2; }

    int m_capacity;
    int m_count = 0;
    float m_bound;
    int* m_rows;
    float* m_dists;
};

using Tree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, MatAdaptor>, MatAdaptor, 3, unsigned>;
} // namespace

struct PointTree::Index {
    explicit Index(const cv::Mat& positions)
        : adaptor{positions}, tree(3, adaptor, nanoflann::KDTreeSingleIndexAdaptorParams(16))
    {
        tree.buildIndex();
    }
    // The tree keeps a reference to the adaptor, so the adaptor must be declared first: it is then
    // built before the tree and destroyed after it.
    MatAdaptor adaptor;
    Tree tree;
};

PointTree::PointTree(const cv::Mat& positions)
{
    CV_Assert(positions.type() == CV_32F && (positions.cols == 3 || positions.rows == 0) && positions.isContinuous());
    m_index = std::make_unique<Index>(positions);
}

// Defined here because unique_ptr needs the complete Index type to delete it.
PointTree::~PointTree() = default;

int PointTree::radiusSearch(const cv::Vec3f& query, float radius2, int limit, Matches& scratch, int* rows,
                            float* dists) const
{
    scratch.clear();
    // The negated comparison also rejects a NaN radius.
    if (!(radius2 >= 0.0f)) return 0;
    // The tree keeps distances strictly below its radius; the next float up
    // keeps those equal to radius2 too.
    const float bound = std::nextafter(radius2, std::numeric_limits<float>::infinity());
    m_index->tree.radiusSearch(query.val, bound, scratch, nanoflann::SearchParams(0, 0.0f, false));
    const int n = static_cast<int>(scratch.size());
    const int kept = std::min(n, std::max(limit, 0));
    auto nearer = [](const std::pair<unsigned, float>& a, const std::pair<unsigned, float>& b) {
        return a.second != b.second ? a.second < b.second : a.first < b.first;
    };
    // Only the reported part needs ordering. With five matches and a limit of 2, two entries are
    // sorted and written, and 5 is returned.
    if (kept < n)
        std::partial_sort(scratch.begin(), scratch.begin() + kept, scratch.end(), nearer);
    else
        std::sort(scratch.begin(), scratch.end(), nearer);
    for (int j = 0; j < kept; ++j) {
        rows[j] = static_cast<int>(scratch[static_cast<std::size_t>(j)].first);
        dists[j] = scratch[static_cast<std::size_t>(j)].second;
    }
    return n;
}

int PointTree::nearestWithin(const cv::Vec3f& query, float radius2, int limit, int* rows, float* dists) const
{
    // A limit below 1 must stop here, as NearestResults cannot work with an empty list.
    if (!(radius2 >= 0.0f) || limit < 1) return 0;
    NearestResults results(limit, radius2, rows, dists);
    m_index->tree.findNeighbors(results, query.val, nanoflann::SearchParams(0, 0.0f, false));
    return static_cast<int>(results.size());
}

} // namespace Tamv6m2p4i30t0
