// The scanner's calibration dispatch (src/Devices/CalibrationDispatch.h): the
// procedure of each calibration type, from the factory camera calibration,
// the in-field calibration and the projector calibration layers.
#pragma once

#include "src/Devices/CalibrationDispatch.h"

const CalibrationDispatch& scannerCalibrationDispatch();
