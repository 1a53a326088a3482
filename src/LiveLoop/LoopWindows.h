// The smoothing windows and timers of one run (they live only during it).
#pragma once

#include "src/Base/Smoother.h"
#include "src/LiveLoop/MainVideoLoop.h"
#include "src/LiveLoop/SmoothedTimer.h"

#include <cstdint>

struct MainVideoLoop::Windows {
    explicit Windows(const VgTickSource& ticks) : passTimer(ticks), runTimer(ticks) {}

    Smoother<10> speed; // frame speeds: the median goes to the frame, the mean steers the follow distance
    Smoother<10> fps;   // 1 / pass duration: the mean is shown, the maximum drives the frame-rate control
    Smoother<10> gps;   // the device's grab rate (without a device the best pass rate): the mean is shown
    SmoothedTimer passTimer;
    SmoothedTimer runTimer; // seconds since the run started
    double followDistance = 0.0;
    std::uint64_t freeDiskSpace = 0;
};
