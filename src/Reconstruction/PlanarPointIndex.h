// Exact radius searches over a fixed set of 2-D positions (a nanoflann k-d
// tree over a copy of them). Searches from several threads at once are safe.
#pragma once

#include <memory>
#include <vector>

#include <opencv2/core.hpp>

namespace Kyr::Tools {

class PlanarPointIndex {
public:
    explicit PlanarPointIndex(const std::vector<cv::Point2f>& positions);
    ~PlanarPointIndex();
    PlanarPointIndex(const PlanarPointIndex&) = delete;
    PlanarPointIndex& operator=(const PlanarPointIndex&) = delete;

    // The positions at squared distance below `squaredRadius` from q: returns
    // how many there are; `hits` and `squaredDistances` get the nearest
    // `maxResults` of them, nearest first (equal distances by lower index).
    int radiusSearch(cv::Point2f q, float squaredRadius, int maxResults, std::vector<int>& hits,
                     std::vector<float>& squaredDistances) const;
    // Only how many lie within.
    int count(cv::Point2f q, float squaredRadius) const;

private:
    struct Tree;
    std::vector<cv::Point2f> m_points;
    std::unique_ptr<Tree> m_tree;
};

} // namespace Kyr::Tools
