// Exact radius searches over a fixed set of image positions (an OpenCV FLANN
// k-d tree with one tree, unlimited checks: the search is exact). The
// positions are copied; an empty set finds nothing.
#pragma once

#include <memory>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/flann.hpp>

namespace Kyr::Projector {

class PlanarIndex {
public:
    explicit PlanarIndex(const std::vector<cv::Point2f>& positions);

    // The positions at squared distance below `squaredRadius` from q: their
    // number (which may exceed maxResults); `hits` gets at most maxResults
    // of them, `squaredDistances` theirs, in no particular order.
    int radiusSearch(cv::Point2f q, float squaredRadius, int maxResults, std::vector<int>& hits,
                     std::vector<float>& squaredDistances) const;
    // Only the number (up to `maxResults`).
    int count(cv::Point2f q, float squaredRadius, int maxResults) const;

private:
    cv::Mat m_data;
    std::unique_ptr<cv::flann::Index> m_index;
};

} // namespace Kyr::Projector
