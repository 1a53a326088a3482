// The error reports of a solved multi-camera system, on models and
// observations the caller passes (the calculator's own reports work on its
// members, src/Calibration/CalibrationCalculator.h): a text table of the
// marker errors of a frame and camera, error pictures (errors magnified 100
// times, the RMS as a caption, the measured centres as dots) and the
// deactivation of the boards' coded markers.
//
// Parts of an error e at a board point whose undistorted (normalised)
// position is u, t = (u.y, -u.x), the angle to a direction taken as 0 when
// either vector is not longer than 1e-5:
//   radial      |e| cos(angle(e, u))   (signed, positive along u)
//   tangential  |e| cos(angle(e, t))   (signed)
//   non-radial  |e| sin(angle(e, u))   (never negative)
//
// Board points (the projected markers) and errors are paired by marker: a
// board marker the camera could see but did not measure adds nothing.
// Camera -1 stands for the camera-set model's reference channel.
// Frames and units: pixels, image origin at the top left; colours B, G, R.
// Without any error the RMS and the table's mean are NaN (0 / 0).
// Threads: the caller's; the models are read only.
#pragma once

#include "src/Calibration/ExtendedBoardDetector.h"

#include "VekCamCal/CameraCalibrationFit.h"

#include <ostream>
#include <vector>

#include <opencv2/core.hpp>

namespace FactoryCalibrationHelpers {

using Fit = Tamv6m2p4i30t0::CameraCalibrationFit;

struct ErrorParts {
    double radial = 0.0, tangential = 0.0, nonRadial = 0.0;
};
ErrorParts errorParts(const cv::Point2d& error, const cv::Point2d& undistorted);

// One line per error of the frame and camera, every board ascending:
// "fr %d cam %d board %d errX %f errY %f errRad %f errTan %f meaXY %f %f
// camLocalXYZ %f %f %f ". Returns the mean error length.
double appendErrors(std::ostream& out, int frame, int camera, Fit::Cams cams, Fit::System system, Fit::Boards boards,
                    const Fit::Observations& observations);

// The reference board's errors in the reference camera: lines from each
// board point p to p + 100 e, the caption "idx %d  rms %.3f" and a yellow
// dot at every measured centre of that camera and frame.
void drawErrors(cv::Mat& image, int frame, Fit::Cams cams, Fit::System system, Fit::Boards boards,
                const Fit::Observations& observations, const cv::Scalar& colour);

// Every board's errors in `camera`: lines from p - e to p - e + 100 e, the
// caption (each board's over the one before), the RMS of the non-radial
// parts logged, dots at the measured centres of assigned observations;
// every error logged when the option "DebugOutAllErrors" (false) is set.
void drawRadialErrors(cv::Mat& image, int frame, int camera, Fit::Cams cams, Fit::System system, Fit::Boards boards,
                      const Fit::Observations& observations, const cv::Scalar& colour);

// Deactivates every observation whose marker id is above 1000 and below
// its board's uncoded start id (boards not in the list: start 0); returns
// how many (already deactivated ones counted again).
int deactivateCodedMarker(Fit::Observations& observations,
                          const std::vector<Vek_1_1::SmartPtr<ExtendedBoardDetector>>& boards);

} // namespace FactoryCalibrationHelpers
