// The bound of a test's wait for work on another thread (a worker becoming
// idle): it only ends a hang. On a loaded machine, or under the thread
// sanitizer, the work takes many times as long as alone, so a bound sized to
// the work fails at random.
#pragma once

#include <chrono>

namespace KyrTest {

inline constexpr std::chrono::minutes kHangBound{30};

} // namespace KyrTest
