// A feature detector of OpenCV's kind that finds nothing itself: it hands
// back, as key points, the corrected centres of circular markers found
// before (VgOrvandineBlobDetector.h) whose id equals the filter id, whatever
// image it is asked about. It lets OpenCV's circle-grid finder work on
// blobs that were already detected.
//
// Key points: pt the marker's correctedCenter (pixels), size the mean of
// the ellipse's axes, in the markers' order. The filter starts at 0.
// detect is const on the detector's state and may run on several threads;
// setFilterByID must not run concurrently with it.
#pragma once

#include "VekCamCal/CircularMarker.h"

#include <vector>

#include <opencv2/features2d.hpp>

namespace Tamv6m2p4i30t0 {

class VgOrvandineDummyBlobDetector : public cv::Feature2D {
public:
    explicit VgOrvandineDummyBlobDetector(std::vector<CircularMarker> markers);

    void setFilterByID(int id) { m_filterId = id; }
    int filterId() const { return m_filterId; }

    // The listed markers with the filter id (image and mask are not looked at).
    void detect(cv::InputArray image, std::vector<cv::KeyPoint>& keypoints,
                cv::InputArray mask = cv::noArray()) override;
    cv::String getDefaultName() const override { return "VgOrvandineDummyBlobDetector"; }

private:
    std::vector<CircularMarker> m_markers;
    int m_filterId = 0;
};

} // namespace Tamv6m2p4i30t0
