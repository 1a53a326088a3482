// Result of the scanner's in-field calibration run; the number is what the
// devices' calibration slot answers (and the calibration message shows).
#pragma once

#include "src/Base/ResultNumber.h"

enum class [[nodiscard]] InfieldRunResult : int {
    CaptureIncomplete = 0,
    Evaluated = 1,
    Stopped = 2,         // also: the configuration file can be neither read nor created
    NoOverlay = 8,       // no distance overlay, command dispatcher or laser-dot reconstruction
    BadCapturePlan = 9,
    NoBoard = 10,        // no options, board path or board file, or an option out of range
};

