// A run's calibration file saved with its log lines (level 5): "Saving
// calibration to <file>", then "Saved calibration to <file>" or "Could not
// save calibration to <file>".
#pragma once

#include "KyrDevice/VgCaptureCalibration.h"
#include "VekBase/String.h"

// True when the file was written.
[[nodiscard]] bool saveCalibrationLogged(const VgCaptureCalibration& calibration, const Vek_1_1::String& file);
