#include "sim/scanner/SimClock.h"

#include <chrono>
#include <mutex>

namespace KyrSim {

double SteadyClock::nowMs() const
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void ManualClock::advanceTo(double ms)
{
    double now = m_now.load();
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

double processClockMs()
{
    ProcessClock& p = processClock();
    std::shared_ptr<const SimClock> clock;
    {
        std::lock_guard lock(p.mutex);
        clock = p.clock;
    }
    return clock ? clock->nowMs() : SteadyClock().nowMs();
}

} // namespace KyrSim
