// Result of the final quality check as a whole; the number is what the
// check's task hands on.
#pragma once

#include "src/Base/ResultNumber.h"

namespace Production {

enum class [[nodiscard]] QualityCheckResult : int {
    Measured = 0, // every step ran, whatever the measurements found
    Stopped = 1,  // a step stopped the check: no report file, not passed
};

} // namespace Production
