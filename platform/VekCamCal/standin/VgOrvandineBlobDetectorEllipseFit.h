// The blob detector's least-squares ellipse through outline points: OpenCV's
// fitEllipse (the conic through the points centred and scaled, then its
// centre, then its axes about that centre), with the three small least-squares
// problems solved through their normal equations instead of a singular value
// decomposition of the point matrices. A problem too badly conditioned for
// that (the points nearly on a line or a conic of lower order) goes to
// cv::fitEllipse itself, which then handles it its own way.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace Tamv6m2p4i30t0::blobdetail {

// At least five points; the ellipse as cv::fitEllipse gives it.
cv::RotatedRect fitEllipse(const std::vector<cv::Point2f>& points);

} // namespace Tamv6m2p4i30t0::blobdetail
