// Millisecond tick source of the device code. Classes that rate-limit or time
// events take one, so tests can drive time without sleeping.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

using VgTickSource = std::function<std::uint64_t()>;

// Milliseconds of the monotonic system clock.
inline std::uint64_t vgSystemTickCount()
{
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
