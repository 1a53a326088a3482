// Result of a projector pattern calibration run or of its recalibration; the
// number is what the device's calibration slot answers (and the host and the
// calibration message show).
#pragma once

#include "src/Base/ResultNumber.h"

namespace Kyr::Projector {

enum class [[nodiscard]] PatternRunResult : int {
    // Results saved, then a fault: the cameras folder is missing, the report
    // could not be made, or a live grab failed.
    SavedAfterFault = 0,
    Finished = 1,          // the recalibration also: stopped by the user
    NoResult = 2,          // cancelled, failed preparation, or the run ended without a result
    NoProjectorCamera = 3,
    RecordingEnded = 7,    // the replayed recording ended (in the calibration's last step)
    NoBoardFile = 9,
};

} // namespace Kyr::Projector
