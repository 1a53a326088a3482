/*
 * Answers radius queries over a fixed set of 2D points through a FLANN k-d tree built once in the
 * constructor. Hits are indices into the constructor's vector, and radii and distances are
 * squared: pass 9 for a radius of 3.
 */
#include "src/Projector/PlanarIndex.h"

#include <algorithm>

namespace Kyr::Projector {

PlanarIndex::PlanarIndex(const std::vector<cv::Point2f>& positions)
{
    // No tree is built for an empty set; the null m_index makes later searches return 0.
    if (positions.empty())
        return;
    m_data = cv::Mat(static_cast<int>(positions.size()), 2, CV_32F);
    for (std::size_t i = 0; i < positions.size(); ++i) {
        m_data.at<float>(static_cast<int>(i), 0) = positions[i].x;
        m_data.at<float>(static_cast<int>(i), 1) = positions[i].y;
    }
    // The tree refers to m_data's memory, so the matrix must live unchanged as long as the index.
    m_index = std::make_unique<cv::flann::Index>(m_data, cv::flann::KDTreeIndexParams(1), cvflann::FLANN_DIST_EUCLIDEAN);
}

int PlanarIndex::radiusSearch(cv::Point2f q, float squaredRadius, int maxResults, std::vector<int>& hits,
                              std::vector<float>& squaredDistances) const
{
    hits.clear();
    squaredDistances.clear();
    if (!m_index || maxResults <= 0)
        return 0;
    std::vector<float> query{q.x, q.y};
    std::vector<int> indices(static_cast<std::size_t>(maxResults), -1);
    std::vector<float> dists(static_cast<std::size_t>(maxResults), 0.0f);
    const int found = m_index->radiusSearch(query, indices, dists, squaredRadius, maxResults,
                                            cv::flann::SearchParams(-1, 0.0f, false));
    // The count found can exceed the slots provided, so only the filled ones are copied. Sorting
    // is off: don't take the first hit as the nearest.
    const int returned = std::min(found, maxResults);
    for (int i = 0; i < returned; ++i) {
        hits.push_back(indices[static_cast<std::size_t>(i)]);
        squaredDistances.push_back(dists[static_cast<std::size_t>(i)]);
    }
    return found;
}

int PlanarIndex::count(cv::Point2f q, float squaredRadius, int maxResults) const
{
    std::vector<int> hits;
    std::vector<float> d;
    return radiusSearch(q, squaredRadius, maxResults, hits, d);
}

} // namespace Kyr::Projector
