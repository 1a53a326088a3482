// Whether a set of calibration views can determine the camera parameters a
// calibration estimates from them: enough views, board planes tilted
// against each other, and parameters whose standard deviations (from the
// calibration's own normal matrix) stay within bounds.
//
// Units: pixels, degrees. The verdict's text names what the set lacks.
// Plain functions over their inputs; no state.
#pragma once

#include "VekBase/String.h"

#include <vector>

#include <opencv2/core.hpp>

namespace calibration_views {

constexpr int kMinViews = 3;               // views with points enough for a pose
constexpr double kMinTiltSpread = 10.0;    // degrees between the most different board planes
constexpr double kMaxFocalDeviation = 0.01; // standard deviation of the focal length over itself
constexpr double kMaxCentreDeviation = 0.02; // ... of the principal point over the image width

struct Verdict {
    bool determined = true;
    Vek_1_1::String missing; // empty when determined
};

// Fewer than kMinViews usable views.
Verdict countViews(int usable);

// The largest angle between the board normals of the views (rotation
// vectors board to camera), degrees; 0 for fewer than two views.
double tiltSpread(const std::vector<cv::Mat>& rvecs);

// The views' board planes are all nearly parallel (kMinTiltSpread).
Verdict checkTilt(const std::vector<cv::Mat>& rvecs);

// The standard deviations of a calibration's intrinsics in OpenCV's order
// (fx, fy, cx, cy, ...) against the focal and principal-point bounds (the
// distortion terms are correlated with each other: their single deviations
// overstate what the model leaves open, and the tilt rule covers their
// degenerate sets). A deviation that is not a number is beyond every bound.
Verdict checkDeviations(const cv::Mat& deviations, const cv::Mat& cameraMatrix, cv::Size imageSize);

} // namespace calibration_views
