// Image enhancement of the frame-data family: contrast enhancement of frame
// images and exclusion masks for scan creation. Every mask is 8-bit, one
// channel, non-zero = excluded.
#pragma once

#include <opencv2/core.hpp>

namespace KyrCore {

// The grey image (8-bit, one channel) of an 8-bit image of one channel, or
// of three or four in blue-green-red(-alpha) order, for feature detection:
// `mode` 0 gives the grey image as it is, any other mode its contrast-limited
// adaptive equalisation (as EdgeDetection::clahe). `flags` is reserved (pass
// 0). Any other image gives an empty result.
void enhance(const cv::Mat& image, cv::Mat& result, int mode, int flags);

// Pixels without depth or farther than maxDistance (metres). The depth image is
// either three-channel camera points (x, y, z; z = 0 where there is no depth),
// whose length is taken, or one-channel distances (16-bit in millimetres,
// float in metres).
cv::Mat length(const cv::Mat& depth, double maxDistance);

// A frame of `border` pixels along every image edge.
cv::Mat crop(const cv::Size& size, int border);

// Everything outside the circle of `radius` pixels about the image centre.
cv::Mat circle(const cv::Size& size, int radius);

// Strong edges: pixels whose gradient magnitude exceeds `threshold` (in grey
// levels per pixel). A three-channel 8-bit image is taken as grey; a depth
// image (its z, see `length`) with a range [low, high] is first scaled so that
// the range spans 0..255.
cv::Mat edges(const cv::Mat& image, double threshold, double low = 0.0, double high = 0.0);

// Image enhancement: `destination` is `source` (8-bit) with its values
// multiplied by `gain` and saturated. `mode` names the enhancement steps of
// the caller's setting; this library applies the gain for every mode.
void enhance(const cv::Mat& source, cv::Mat& destination, int mode, double gain);

// The gain that brings an image of mean grey `brightness` (0 to 255) to a
// mean of 128: between 1 (bright images stay) and 4; 1 for an unknown (<= 0) brightness.
double brighten(double brightness);

} // namespace KyrCore
