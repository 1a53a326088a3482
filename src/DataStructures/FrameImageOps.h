// Builders of a frame's derived images: the undistorted grey image, the
// tracking pyramid and the exclusion mask for scan creation.
#pragma once

#include <opencv2/core.hpp>

#include <vector>

namespace Tamv6m2p4i30t0::FrameImageOps {

struct PyramidSettings {
    double dogWeight = 0.0;  // 0 none, > 0 two-sigma DoG, < 0 DoG with kernel 5 and |weight|
    int contrastMode = 1;    // 0 none, 1 CLAHE, other values histogram equalisation
    int winSide = 21;        // optical-flow window side
    int maxLevel = 3;        // highest pyramid level
};

struct MaskSettings {
    double maxDistance = 5.0;
    int cropBorder = 20;
    int criticalColor = 5; // negative: no critical-colour exclusion
};

// Grey (blue-green-red order for colour) remapped with the maps, linear
// interpolation, constant border 0. Empty for an empty image or empty maps.
cv::Mat undistortedGrey(const cv::Mat& colour, const cv::Mat& map1, const cv::Mat& map2);

// The image after the pre-filter and the contrast step of the settings.
cv::Mat enhanced(const cv::Mat& grey, const PyramidSettings& settings);

// Per level from 0 up: the enhanced image, then its derivative image. Left
// empty for an empty grey image.
void buildTrackingPyramid(const cv::Mat& grey, const PyramidSettings& settings, std::vector<cv::Mat>& pyramid);

// Range, border and circle exclusions, and where asked the pixels that are
// edges in both the colour and the depth image (colour edges scaled to the
// depth image's size). Empty for an empty depth image.
cv::Mat exclusionMask(const cv::Mat& depth, const cv::Mat& colour, const MaskSettings& settings);

} // namespace Tamv6m2p4i30t0::FrameImageOps
