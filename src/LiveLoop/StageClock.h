// Laps of the steady clock in milliseconds, for timing a pass's stages.
#pragma once

#include <chrono>

class StageClock {
public:
    // Milliseconds since the last lap (or since construction).
    double lap()
    {
        const auto now = std::chrono::steady_clock::now();
        const double ms = std::chrono::duration<double, std::milli>(now - m_last).count();
        m_last = now;
        return ms;
    }

private:
    std::chrono::steady_clock::time_point m_last = std::chrono::steady_clock::now();
};
