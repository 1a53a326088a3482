/*
 * Answers radius queries through a nanoflann tree that is built once in the constructor and only
 * read afterwards. The tree refers to the object's own copy of the points instead of holding them,
 * so that copy has to stay unchanged as long as the tree exists.
 */
#include "src/Reconstruction/PlanarPointIndex.h"

#include <algorithm>
#include <utility>

#include <nanoflann.hpp>

namespace Kyr::Tools {

namespace {

struct Adaptor {
    // A reference, not a copy: replacing or resizing the vector would leave the tree with stale
    // data.
    const std::vector<cv::Point2f>& points;
    std::size_t kdtree_get_point_count() const { return points.size(); }
    float kdtree_get_pt(std::size_t i, std::size_t dim) const { return dim == 0 ? points[i].x : points[i].y; }
    template <class Box>
    bool kdtree_get_bbox(Box&) const
    {
        // Returning false makes nanoflann compute the bounding box itself from the points.
        return false;
    }
};

using KdTree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, Adaptor>, Adaptor, 2, unsigned>;

} // namespace

struct PlanarPointIndex::Tree {
    explicit Tree(const std::vector<cv::Point2f>& points)
        : adaptor{points}, tree(2, adaptor, nanoflann::KDTreeSingleIndexAdaptorParams(10))
    {
        tree.buildIndex();
    }
    // Must be declared before tree: members are initialised in this order, and tree is built on
    // adaptor.
    Adaptor adaptor;
    KdTree tree;
};

PlanarPointIndex::PlanarPointIndex(const std::vector<cv::Point2f>& positions) : m_points(positions)
{
    // An empty set gets no tree, which both searches answer with 0.
    if (!m_points.empty())
        m_tree = std::make_unique<Tree>(m_points);
}

// Defined here because unique_ptr needs the complete Tree type to delete it.
PlanarPointIndex::~PlanarPointIndex() = default;

int PlanarPointIndex::radiusSearch(cv::Point2f q, float squaredRadius, int maxResults, std::vector<int>& hits,
                                   std::vector<float>& squaredDistances) const
{
    hits.clear();
    squaredDistances.clear();
    if (!m_tree)
        return 0;
    std::vector<std::pair<unsigned, float>> found;
    const float query[2] = {q.x, q.y};
    // nanoflann's own sorting is switched off, as the sort below also settles equal distances by
    // index.
    m_tree->tree.radiusSearch(query, squaredRadius, found, nanoflann::SearchParams(0, 0.0f, false));
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second < b.second : a.first < b.first;
    });
    const int n = static_cast<int>(found.size());
    // Only the lists are capped, not the returned count: 12 matches with maxResults 10 give 10
    // hits and return 12. A negative maxResults counts as 0.
    for (int i = 0; i < std::min(n, std::max(maxResults, 0)); ++i) {
        hits.push_back(static_cast<int>(found[static_cast<std::size_t>(i)].first));
        squaredDistances.push_back(found[static_cast<std::size_t>(i)].second);
    }
    return n;
}

int PlanarPointIndex::count(cv::Point2f q, float squaredRadius) const
{
    if (!m_tree)
        return 0;
    std::vector<std::pair<unsigned, float>> found;
    const float query[2] = {q.x, q.y};
    return static_cast<int>(m_tree->tree.radiusSearch(query, squaredRadius, found, nanoflann::SearchParams(0, 0.0f, false)));
}

} // namespace Kyr::Tools
