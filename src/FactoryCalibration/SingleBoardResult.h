// Result of the single-board factory camera calibration run; the number is
// what the device's calibration slot answers.
#pragma once

#include "src/Base/ResultNumber.h"

namespace FactoryCalib {

enum class [[nodiscard]] SingleBoardResult : int {
    Stored = 1,              // computed and stored
    NotCaptured = 2,         // the set-up or the capture failed or was stopped
    SolveFailed = 3,         // a camera's calibration aborted or a view repeats an earlier pose
};

} // namespace FactoryCalib
