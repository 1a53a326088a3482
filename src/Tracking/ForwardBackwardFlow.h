// Forward-backward pyramidal Lucas-Kanade flow of a point list, the check
// that both the 2-D tracker and the frame-to-frame matcher use: a point is
// followed from the previous into the next image and back again, and kept
// only when it comes back to where it started.
//
// Pyramids are lists as cv::buildOpticalFlowPyramid makes them (with or
// without derivative images, padded for the flow window), or a tail of such
// a list that starts at an image entry; OpenCV uses as many levels as the
// lists hold, at most `maxLevel` above their first image.
//
// Points are in the coordinates of the full-resolution image; `scale` (1, or
// the pyramid entry e > 0 where the lists start) divides them before the flow
// and multiplies them after, so a list that starts at entry 2 or 4 (level 1
// or 2) works on the half or quarter image. Lost points and points that are
// not finite never reach OpenCV.
//
// Errors: OpenCV's exceptions (a pyramid padded for a smaller window, an
// image of a type the flow does not take) are caught; the call then answers
// false with every point lost and one log line. Thread use: any thread; the
// flow itself runs OpenCV's parallel loops.
#pragma once

#include "src/Tracking/FlowPoints.h"

#include <opencv2/core.hpp>

#include <vector>

namespace Tamv6m2p4i30t0 {

struct FlowCheck {
    int maxLevel = 0;                // pyramid levels above the first image of the lists
    cv::Size window{27, 27};         // flow window, pixels of each level
    double backwardsCheckDist = 0.3; // largest distance from the start after the way back, full-resolution pixels
    double maxTrackError = 17.0;     // largest flow error of either direction (mean absolute grey difference)
    double scale = 1.0;              // full-resolution pixels per pixel of the lists' first image
    cv::Size bounds;                 // a kept point lies in [0, width] x [0, height] (full resolution)
};

// `next` holds the starting guesses (same length as `prev`) and comes back
// with the tracked positions; a point is kept when both directions found it,
// it lies inside the bounds, both flow errors are at most maxTrackError and
// differ by at most 1.0, and it came back within backwardsCheckDist of its
// start. Every other point becomes INVALID_POINT.
bool forwardBackwardFlow(const std::vector<cv::Mat>& prevPyramid, const std::vector<cv::Mat>& nextPyramid,
                         const PointList& prev, PointList& next, const FlowCheck& check);

} // namespace Tamv6m2p4i30t0
