// The colour camera's images. The sensor delivers a raw single-channel mosaic
// (blue at the top-left cell); every consumer works on 8-bit BGR and turns a
// raw image into one with the conversion the live device applies (OpenCV's
// edge-aware Bayer BG to BGR). Any thread; the input is only read.
#pragma once

#include <opencv2/core.hpp>

namespace RenderTools {

// Demosaics the raw single-channel image `raw` into `bgr` (8-bit BGR, same size).
void demosaicColour(const cv::Mat& raw, cv::Mat& bgr);

// The picture in BGR: a single-channel raw image demosaicked, any other one
// (empty, already three channels) as it is.
cv::Mat colourToBgr(const cv::Mat& image);

} // namespace RenderTools
