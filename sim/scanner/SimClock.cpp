/*
 * Provides real and manually driven clocks, and one process-wide clock that free functions read
 * and wait on. With none installed, those functions use the steady clock.
 */
#include "sim/scanner/SimClock.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace KyrSim {

double SteadyClock::nowMs() const
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void SimClock::waitMs(double ms) const
{
    if (ms > 0.0)
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
}

void ManualClock::waitMs(double ms) const
{
    double now = m_now.load();
    // A failed exchange reloads now, so waits from several threads all add up: two waits of 5 ms
    // move the clock by 10.
    while (ms > 0.0 && !m_now.compare_exchange_weak(now, now + ms)) {
    }
}

void ManualClock::advanceTo(double ms)
{
    double now = m_now.load();
    // Stops once the clock has reached ms, so a late or repeated call cannot turn it back.
    while (ms > now && !m_now.compare_exchange_weak(now, ms)) {
    }
}

namespace {

struct ProcessClock {
    std::mutex mutex;
    std::shared_ptr<const SimClock> clock;
};

ProcessClock& processClock()
{
    // Never destroyed: threads read the tick count while the process exits.
    static ProcessClock* const clock = new ProcessClock;
    return *clock;
}

} // namespace

void installProcessClock(std::shared_ptr<const SimClock> clock)
{
    ProcessClock& p = processClock();
    std::lock_guard lock(p.mutex);
    p.clock = std::move(clock);
}

namespace {

std::shared_ptr<const SimClock> installedClock()
{
    ProcessClock& p = processClock();
    std::lock_guard lock(p.mutex);
    return p.clock;
}

} // namespace

double processClockMs()
{
    // The shared copy keeps the clock alive if another is installed meanwhile, and the mutex is
    // not held during the call.
    const std::shared_ptr<const SimClock> clock = installedClock();
    return clock ? clock->nowMs() : SteadyClock().nowMs();
}

void waitOnProcessClock(double ms)
{
    if (const std::shared_ptr<const SimClock> clock = installedClock())
        clock->waitMs(ms);
    else
        SteadyClock().waitMs(ms);
}

} // namespace KyrSim
