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
        return false;
    }
};
using Tree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, MatAdaptor>, MatAdaptor, 3, unsigned>;
} // namespace

struct PointTree::Index {
    explicit Index(const cv::Mat& positions)
        : adaptor{positions}, tree(3, adaptor, nanoflann::KDTreeSingleIndexAdaptorParams(16))
    {
        tree.buildIndex();
    }
    MatAdaptor adaptor;
    Tree tree;
};

PointTree::PointTree(const cv::Mat& positions)
{
    CV_Assert(positions.type() == CV_32F && (positions.cols == 3 || positions.rows == 0) && positions.isContinuous());
    m_index = std::make_unique<Index>(positions);
}

PointTree::~PointTree() = default;

int PointTree::radiusSearch(const cv::Vec3f& query, float radius2, int limit, Matches& scratch, int* rows,
                            float* dists) const
{
    scratch.clear();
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

} // namespace Tamv6m2p4i30t0
