// A window of the last 10 durations in seconds, measured from a start tick of
// the tick count (milliseconds). stop() keeps the start, so stopping again
// measures again from the same start.
#pragma once

#include "src/Base/Smoother.h"
#include "src/Devices/VgTickCount.h"

#include <cstdint>
#include <utility>

class SmoothedTimer : public Smoother<10> {
public:
    // `ticks` gives the tick count; null uses the system's.
    explicit SmoothedTimer(VgTickSource ticks = {}) : m_ticks(std::move(ticks)) {}

    std::uint64_t start()
    {
        m_start = now();
        return m_start;
    }
    // Adds (now - start) as a sample and returns it.
    double stop()
    {
        add(static_cast<double>(now() - m_start) * 0.001);
        return last();
    }
    std::uint64_t startTick() const { return m_start; }

private:
    std::uint64_t now() const { return m_ticks ? m_ticks() : vgTickCount(); }

    VgTickSource m_ticks;
    std::uint64_t m_start = 0;
};
