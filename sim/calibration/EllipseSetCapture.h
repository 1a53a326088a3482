// The ellipse set of the calibration world: a 7 x 7 grid of equal circles
// (radius 5 mm, pitch 15 mm) on a plane 0.3 m in front of a pinhole camera
// (the nominal factory camera without distortion), tilted 45 degrees about
// the camera's x axis, seen in one view. Each circle's image is an exact
// conic (the plane's homography applied to the circle), handed out as the
// ellipse (centre, full axes, angle in degrees, width along the angle) an
// ellipse fit would give, with the true image of the circle's centre beside
// it. The ellipse centre lies off that image by the perspective bias (about
// a tenth of a pixel here); `centreNoise` adds Gaussian noise (pixels per
// axis) to the ellipse centres alone.
//
// Deterministic from the seed. Units: metres on the plane, pixels.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace sim {

struct EllipseSetPlan {
    int rows = 7, cols = 7;
    double radius = 0.005, pitch = 0.015; // metres
    double distance = 0.3;                // camera to the grid centre along z
    double tiltDeg = 45.0;                // about the camera's x axis
    double centreNoise = 0.0;             // pixels per axis
    std::uint64_t seed = 1;
    cv::Matx33d K{1087.2, 0, 637.3, 0, 1087.3, 499.4, 0, 0, 1};
};

struct EllipseSet {
    std::vector<cv::RotatedRect> ellipses; // row by row
    std::vector<cv::Point2d> trueCentres;  // images of the circles' centres
    std::vector<cv::Point2d> exactEllipseCentres; // the conics' centres (before noise)
    std::vector<cv::Matx33d> conics;       // image conics, x^T C x = 0, scaled to C(2,2) = 1
};

// Throws std::invalid_argument for an empty grid or a non-positive radius,
// pitch or distance.
EllipseSet makeEllipseSet(const EllipseSetPlan& plan);

} // namespace sim
