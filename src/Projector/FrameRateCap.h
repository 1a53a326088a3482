// The frame-rate cap and rate display of the test loops: a ring of the last
// ten frame stamps (milliseconds of the tick count). A frame is held until
// 1000 / fps ms have passed since the previous frame's stamp; the rate shown
// is ten frames over the time from the oldest stamp to the newest.
//
// Threads: the loop's thread.
#pragma once

#include "src/Devices/VgTickCount.h"

#include <array>
#include <cstdint>
#include <functional>

namespace Kyr::Projector {

class FrameRateCap {
public:
    // `sleep` waits the given milliseconds on the clock `ticks` reads (the
    // device's frame-path waits); without it the cap re-reads the tick count
    // without pausing. The entry before the first holds the start time.
    FrameRateCap(VgTickSource ticks, std::function<void(int ms)> sleep);

    // Stamps the next frame, held at most `fps` frames a second (no cap for 0
    // or less); returns the measured rate in frames per second.
    double next(double fps);

private:
    VgTickSource m_ticks;
    std::function<void(int)> m_sleep;
    std::array<std::uint64_t, 10> m_stamps{};
    int m_index = 0;
};

} // namespace Kyr::Projector
