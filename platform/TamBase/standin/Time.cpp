/*
 * Splits epoch seconds into local calendar fields once, at construction, and reads ticks from the
 * simulation's process clock.
 */
#include "TamBase/Time.h"

#include "sim/scanner/SimClock.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace Tamv6m2p4i30t0 {

Time::Time(double secondsSinceEpoch) : m_seconds(secondsSinceEpoch)
{
    // floor keeps the fraction positive before 1970: -0.25 gives second -1 and 750 ms.
    const double whole = std::floor(secondsSinceEpoch);
    const std::time_t t = static_cast<std::time_t>(whole);
    std::tm tm{};
    localtime_r(&t, &tm);
    m_day = tm.tm_mday;
    m_month = tm.tm_mon + 1;
    m_year = tm.tm_year + 1900;
    m_hour = tm.tm_hour;
    m_minute = tm.tm_min;
    m_second = tm.tm_sec;
    m_millisecond = static_cast<int>((secondsSinceEpoch - whole) * 1000.0);
    // A tiny negative time leaves a fraction that rounds to 1.0, hence 1000 ms.
    if (m_millisecond > 999) m_millisecond = 999;
}

Time Time::now()
{
    const auto d = std::chrono::system_clock::now().time_since_epoch();
    return Time(std::chrono::duration<double>(d).count());
}

std::uint64_t Time::tickCount()
{
    const double ms = KyrSim::processClockMs();
    // Converting a negative double to unsigned would be undefined.
    return ms > 0.0 ? static_cast<std::uint64_t>(ms) : 0;
}

void Time::sleep(unsigned ms)
{
    KyrSim::waitOnProcessClock(static_cast<double>(ms));
}

} // namespace Tamv6m2p4i30t0
