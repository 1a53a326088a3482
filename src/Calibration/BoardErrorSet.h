// The errors of one frame, camera and board of a solved multi-camera fit,
// paired by marker: the projected board points, their errors, the
// camera-local board points and (on request, with the camera's model) the
// undistorted projected points, index by index. A board marker the camera
// could see but did not measure adds nothing. Units: pixels. Threads: the
// caller's; the models are only read.
#pragma once

#include "VekCamCal/CameraCalibrationFit.h"

#include <opencv2/core.hpp>

#include <vector>

struct BoardErrorSet {
    std::vector<int> ids;
    std::vector<cv::Point2d> projected, errors, undistorted;
    std::vector<cv::Point3d> cameraLocal;
};

BoardErrorSet boardErrorSet(const Tamv6m2p4i30t0::CameraCalibrationFit& fit,
                            const Tamv6m2p4i30t0::CameraCalibrationFit::System& system,
                            const Tamv6m2p4i30t0::CameraCalibrationFit::Cams& cams,
                            const Tamv6m2p4i30t0::CameraCalibrationFit::Boards& boards, int frame, int camera,
                            int board, bool undistort);
