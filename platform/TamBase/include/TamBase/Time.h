// Calendar date and time of a moment given in seconds since the epoch (local
// time), and the system's tick count.
#pragma once

#include <cstdint>

namespace Tamv6m2p4i30t0 {

class Time {
public:
    Time() = default;
    explicit Time(double secondsSinceEpoch);
    static Time now();
    // Milliseconds since the system started (the operating system's tick
    // count, steady). Here: the simulation's process clock (sim/scanner/SimClock.h).
    static std::uint64_t tickCount();
    // The calling thread waits `ms` milliseconds (alertable) on the clock
    // tickCount reads: a simulation's clock moves on instead of sleeping.
    static void sleep(unsigned ms);

    double seconds() const { return m_seconds; }
    int day() const { return m_day; }
    int month() const { return m_month; }  // 1..12
    int year() const { return m_year; }
    int hour() const { return m_hour; }
    int minute() const { return m_minute; }
    int second() const { return m_second; }
    int millisecond() const { return m_millisecond; }

private:
    double m_seconds = 0.0;
    int m_day = 1, m_month = 1, m_year = 1970, m_hour = 0, m_minute = 0, m_second = 0, m_millisecond = 0;
};

} // namespace Tamv6m2p4i30t0
