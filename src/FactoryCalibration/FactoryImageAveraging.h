// One picture from the frames of one camera channel taken in a row at a
// board position: each frame stretched to 0..255 (min-max), the stretched
// frames summed in 32-bit integers, the sum stretched to 0..255 again and
// converted to the first frame's element type (rounded, saturated). The
// result's range does not depend on the number of frames; a uniform frame
// contributes 0 everywhere.
//
// Errors: std::invalid_argument for an empty list, an empty frame, or a
// frame whose size or channel count differs from the first (the message
// names the frame). The result owns its pixels. Pure; any thread.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace FactoryCalibrationHelpers {

cv::Mat averageImages(const std::vector<cv::Mat>& frames);

// The number of frames to average per channel from the option
// "calNumAvgImgs" (6); std::invalid_argument naming the option for a value
// below 1.
int numberOfImagesToAverage();

} // namespace FactoryCalibrationHelpers
