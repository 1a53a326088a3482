// The wall clock of the calibration files and reports, injectable for tests,
// and local-time texts of its readings.
#pragma once

#include "VekBase/String.h"

#include <chrono>
#include <functional>

namespace KyrTime {

using WallClock = std::function<std::chrono::system_clock::time_point()>;

// The system's clock.
WallClock systemClock();

// The local time of `t` in the strftime `format`, at most 127 characters;
// empty when the text does not fit or the time cannot be converted.
Vek_1_1::String formatLocal(std::chrono::system_clock::time_point t, const char* format);

} // namespace KyrTime
