// The system tick count in milliseconds (the steady clock).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

using VgTickSource = std::function<std::uint64_t()>;

inline std::uint64_t vgTickCount()
{
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
