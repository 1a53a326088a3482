// Contrast enhancement of the host's image tools.
#pragma once

#include <opencv2/core.hpp>

namespace EdgeDetection {

// Contrast-limited adaptive histogram equalisation of an 8-bit grey image
// (clip limit 2, 8x8 tiles).
void clahe(const cv::Mat& src, cv::Mat& dst);

} // namespace EdgeDetection
