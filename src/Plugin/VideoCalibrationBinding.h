// The video calibration command's interactive calibration (src/Commands/VideoCalibration.h),
// done by the camera calibration (Calibration::calibrate and its run flag).
#pragma once

#include "src/Commands/VideoCalibration.h"

const VideoCalibration& interactiveVideoCalibration();
