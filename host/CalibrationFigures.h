// A device calibration against the simulator's true one: per camera the
// intrinsics' and extrinsics' errors and how differently the two project
// the same points, and the beam table's error. Both calibrations place the
// colour camera at the device origin (channel 10), so a device-frame point
// is the same point in both.
//
// Units: pixels for intrinsics, projections and beams; millimetres and
// milliradians for extrinsics (a camera's centre and orientation in the
// device frame).
#pragma once

#include "KyrDevice/VgCaptureCalibration.h"

#include <opencv2/core/matx.hpp>

#include <optional>
#include <string>
#include <vector>

namespace KyrHost {

struct CameraErrors {
    int channel = 0;
    double fx = 0, fy = 0, cx = 0, cy = 0; // made minus true, px
    double centreMm = 0;                   // distance of the camera centres
    double turnMrad = 0;                   // angle of the rotation between the two orientations
    // px, over points 0.3 to 1.2 m ahead on the true rays of a grid over the
    // whole image, corners included
    double projectionRms = 0, projectionMax = 0;
};

struct BeamErrors {
    int rows = 0;
    double rms = 0, p95 = 0, max = 0; // px, projector image
};

// Channels 10, 20 and 21 where both hold them.
std::vector<CameraErrors> cameraErrors(const VgCaptureCalibration& made, const VgCaptureCalibration& truth);

// "laser_beams" x and y row by row; nothing when either lacks the table or
// their row counts differ.
std::optional<BeamErrors> beamErrors(const VgCaptureCalibration& made, const VgCaptureCalibration& truth);

// The projector's (channel 31) centre distance (mm) and turn (mrad); nothing without it.
std::optional<CameraErrors> projectorErrors(const VgCaptureCalibration& made, const VgCaptureCalibration& truth);

// Depth from the infrared pair: points the true calibration sees with both
// cameras (on camera 20's true rays of the image grid, 0.3 to 1.2 m ahead),
// projected by the truth, triangulated with the made calibration (midpoint
// of the two rays).
struct StereoErrors {
    int points = 0;
    double rmsMm = 0;    // 3-D error of the triangulated points
    double depthScale = 1; // least-squares scale of the made depths to the true ones (along camera 20's axis)
};
std::optional<StereoErrors> stereoErrors(const VgCaptureCalibration& made, const VgCaptureCalibration& truth);

// The infrared baseline (distance of the centres of 20 and 21), mm.
std::optional<double> infraredBaselineMm(const VgCaptureCalibration& calibration);

std::string fixed(double value, int decimals);

// `value` to `digits` significant digits in fixed notation (0.0531, 0.00213,
// 1.23, 123); non-finite values and 0 as they are.
std::string significant(double value, int digits);

// The angle (radians, 0 to pi) of the rotation that takes orientation b to a.
double turnBetween(const cv::Matx33d& a, const cv::Matx33d& b);

} // namespace KyrHost
