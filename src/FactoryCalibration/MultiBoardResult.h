// Result of the multi-board factory camera calibration run; the number is
// what the device's calibration slot answers. The capture's end is the
// result of a run that went on to its solve (whatever the verdict, which the
// results container holds).
#pragma once

#include "src/Base/ResultNumber.h"

namespace FactoryCalib {

enum class [[nodiscard]] MultiBoardResult : int {
    NoBoard = -1,              // no calibration board loaded; nothing captured
    LiveGrabFailed = 0,        // solved from the positions taken before a live grab failed
    Captured = 1,              // all positions taken or stopped, then solved
    NoConfiguration = 2,       // the configuration file (or the device's folder) unusable
    RecordingEnded = 7,        // solved from the positions taken before the replay ended
    NoDefaultCalibration = 10, // a good calibration, but the default calibration cannot be loaded to save it
};

} // namespace FactoryCalib
