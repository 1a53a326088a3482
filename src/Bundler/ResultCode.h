// Result codes of the estimation, adjustment and registration steps: 0
// success, 23 stopped by the user through the progress channel, 27 missing
// or insufficient input, 168 input the optical-flow routines reject; 1 where
// a step did not run (nothing to adjust). The numbers are logged and compared
// by callers that hand them on.
#pragma once

#include "src/Base/ResultNumber.h"

namespace Tamv6m2p4i30t0 {

enum class ResultCode : int {
    Ok = 0,
    NotDone = 1,
    UserStopped = 23,
    MissingInput = 27,
    FlowInputRejected = 168,
};

} // namespace Tamv6m2p4i30t0
