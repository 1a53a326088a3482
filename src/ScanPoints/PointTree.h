// An exact radius search over an n x 3 float position matrix (a k-d tree,
// built once). The matrix must outlive the tree and stay unchanged.
// Searches may run at the same time from several threads, each with its own
// scratch list.
#pragma once

#include <opencv2/core.hpp>

#include <memory>
#include <utility>
#include <vector>

namespace Tamv6m2p4i30t0 {

class PointTree {
public:
    using Matches = std::vector<std::pair<unsigned, float>>;

    explicit PointTree(const cv::Mat& positions);
    ~PointTree();
    PointTree(const PointTree&) = delete;
    PointTree& operator=(const PointTree&) = delete;

    // Every row whose squared distance to `query` is at most `radius2`, the
    // query's own row included, nearest first (equal distances by lower
    // row); the first `limit` of them go to rows and dists. Returns how many
    // lie within the radius, which may exceed `limit`.
    int radiusSearch(const cv::Vec3f& query, float radius2, int limit, Matches& scratch, int* rows,
                     float* dists) const;

    // The first `limit` rows that radiusSearch would give, found without
    // collecting the rest: at most `limit` rows within `radius2`, nearest
    // first (equal distances by lower row). Returns how many were found
    // (at most `limit`). Allocates nothing.
    int nearestWithin(const cv::Vec3f& query, float radius2, int limit, int* rows, float* dists) const;

private:
    struct Index;
    std::unique_ptr<Index> m_index;
};

} // namespace Tamv6m2p4i30t0
