// The line features of a frame over its live image, coloured by their line
// targets. The features' end points are undistorted frame pixels; they are
// drawn where the camera's lens puts them (the raw image), times `scale`.
#pragma once

#include <opencv2/core.hpp>

namespace Tamv6m2p4i30t0 {
class Frame;
class Sequence;
} // namespace Tamv6m2p4i30t0

namespace LineFeatureOverlay {

// Blue (255, 0, 0) for a marked target; magenta (255, 0, 255) for fewer than
// two observations; cyan (255, 255, 0) otherwise.
cv::Scalar lineColor(bool marked, int count);

// Draws every valid line feature of `frame` (flags & 0xF = 0) into `image`
// (8-bit BGR) with thickness "edgesLineWidth". Without "edgesColorDetected"
// the count is taken as 99, so unmarked lines are cyan. Draws nothing without
// line features or a camera model.
void drawLineFeatures(cv::Mat& image, const Tamv6m2p4i30t0::Sequence& sequence, const Tamv6m2p4i30t0::Frame& frame,
                      double scale);

} // namespace LineFeatureOverlay
