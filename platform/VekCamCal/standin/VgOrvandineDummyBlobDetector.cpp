/*
 * Turns a marker list fixed at construction into keypoints, without reading the image or mask.
 */
#include "VekCamCal/VgOrvandineDummyBlobDetector.h"

namespace Tamv6m2p4i30t0 {

VgOrvandineDummyBlobDetector::VgOrvandineDummyBlobDetector(std::vector<CircularMarker> markers)
    : m_markers(std::move(markers))
{
}

void VgOrvandineDummyBlobDetector::detect(cv::InputArray, std::vector<cv::KeyPoint>& keypoints, cv::InputArray)
{
    keypoints.clear();
    // Keypoint size is the mean full axis: 10 by 14 gives 12.
    for (const CircularMarker& m : m_markers)
        if (m.id == m_filterId)
            keypoints.emplace_back(m.correctedCenter(), 0.5f * (m.ellipse.size.width + m.ellipse.size.height));
}

} // namespace Tamv6m2p4i30t0
