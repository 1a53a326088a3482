// Result of the final quality check as a whole; the number is what the
// check's task hands on.
#pragma once

namespace Production {

enum class [[nodiscard]] QualityCheckResult : int {
    Measured = 0, // every step ran, whatever the measurements found
    Stopped = 1,  // a step stopped the check: no report file, not passed
};

[[nodiscard]] constexpr int qualityCheckCode(QualityCheckResult result) { return static_cast<int>(result); }

} // namespace Production
