// Result of a step of the final quality check; the check stops on any result
// but Done. The numbers are the check's own; a configuration step that the
// calibration file base refuses carries that base's code instead.
#pragma once

#include "src/Base/ResultNumber.h"

namespace Production {

enum class [[nodiscard]] QualityStepResult : int {
    Done = 0,
    Refused = 1,        // an input is missing or unusable (the report's "Error" says which)
    Cancelled = 2,      // the user cancelled at the report-tool question
    NoMarkerFile = 171, // the marker definition file cannot be found or read
};

// The calibration file base's non-zero code as the step's result; the number is kept.
[[nodiscard]] constexpr QualityStepResult qualityStepFromFileBase(int code)
{
    return static_cast<QualityStepResult>(code);
}

} // namespace Production
