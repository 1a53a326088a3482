// Result of a device calibration run, as the device's calibrate answers it.
// The numbers are the device's: any value outside the named ones stands for
// a failed run ("Calibration failed.").
#pragma once

#include "src/Base/ResultNumber.h"

enum class CalibrationResult : int {
    NoDevice = 0,
    Success = 1,
    Stopped = 2,
    ColourCameraInaccurate = 4,
    SavingFailed = 5,
    EndOfCaptureFile = 7,
};

// The device interface answers an int; the number is kept as it is.
[[nodiscard]] constexpr CalibrationResult calibrationResultFromDevice(int code)
{
    return static_cast<CalibrationResult>(code);
}
