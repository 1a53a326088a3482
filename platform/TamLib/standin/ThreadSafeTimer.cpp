/*
 * Calls timerCallback() on a thread of its own, once per interval, for as long as at least one
 * schedule() is not yet undone. The callers change a shared State under its mutex and signal the
 * loop, which waits on the same mutex. init() must start the thread before callbacks can come, and
 * shutdown() ends it for good. The loop holds its own reference to the State, which therefore
 * outlives the timer object when needed.
 */
#include "TamLib/ThreadSafeTimer.h"

#include "ThreadReport.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Tamv6m2p4i30t0 {

namespace {
class SteadyTimerClock : public TimerClock {
public:
    bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& signal,
                 std::chrono::duration<double> period, const std::function<bool()>& interrupted) override
    {
        using Clock = std::chrono::steady_clock;
        // Returns true when `interrupted` became true and false when the period ran out; the loop
        // depends on this distinction. The steady clock keeps changes of the system time from
        // stretching or shortening a period.
        return signal.wait_until(lock, Clock::now() + std::chrono::duration_cast<Clock::duration>(period), interrupted);
    }
};
} // namespace

struct ThreadSafeTimer::State {
    std::shared_ptr<TimerClock> clock;
    std::mutex mutex;
    std::condition_variable signal;
    std::thread thread;
    std::chrono::duration<double> interval{1.0};
    int scheduled = 0;
    bool stopping = false;
    bool newPeriod = false;  // (re)scheduled or interval changed
};

ThreadSafeTimer::ThreadSafeTimer(Vek_1_1::String name, std::shared_ptr<TimerClock> clock)
    : m_name(std::move(name)), m_state(std::make_shared<State>())
{
    m_state->clock = clock ? std::move(clock) : std::make_shared<SteadyTimerClock>();
}

ThreadSafeTimer::~ThreadSafeTimer()
{
    shutdown();
}

void ThreadSafeTimer::init()
{
    std::lock_guard lock(m_state->mutex);
    // A second call starts no second thread, and after shutdown() `stopping` stays set, so the
    // timer cannot be restarted.
    if (!m_state->thread.joinable() && !m_state->stopping) {
        m_state->thread = std::thread(&ThreadSafeTimer::loop, this, m_state);
    }
}

void ThreadSafeTimer::schedule()
{
    {
        std::lock_guard lock(m_state->mutex);
        // Only the step from 0 to 1 starts a new period; further calls just raise the count and
        // must be matched by unschedule().
        if (m_state->scheduled++ == 0) {
            m_state->newPeriod = true;
        }
    }
    m_state->signal.notify_all();
}

// Sends no signal: the loop finds the count at 0 when the current period ends and skips the
// callback. Surplus calls leave the count at 0.
void ThreadSafeTimer::unschedule()
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->scheduled > 0) {
        --m_state->scheduled;
    }
}

bool ThreadSafeTimer::setInterval(double seconds)
{
    // Written as a negation so that NaN is refused along with zero and negative values.
    if (!(seconds > 0.0)) {
        return false;
    }
    {
        std::lock_guard lock(m_state->mutex);
        m_state->interval = std::chrono::duration<double>(seconds);
        m_state->newPeriod = true;
    }
    m_state->signal.notify_all();
    return true;
}

double ThreadSafeTimer::interval() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->interval.count();
}

bool ThreadSafeTimer::isScheduled() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->scheduled > 0;
}

std::thread::id ThreadSafeTimer::threadId() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->thread.get_id();
}

void ThreadSafeTimer::shutdown()
{
    std::thread thread;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
        // Taken out under the mutex but joined without it, since the loop needs the mutex to see
        // `stopping` and end. A second call finds no thread and returns.
        thread = std::move(m_state->thread);
    }
    m_state->signal.notify_all();
    if (!thread.joinable()) {
        return;
    }
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();  // released from its own callback
    } else {
        thread.join();
    }
}

void ThreadSafeTimer::loop(ThreadSafeTimer* self, std::shared_ptr<State> state)
{
    std::unique_lock lock(state->mutex);
    while (!state->stopping) {
        if (state->scheduled == 0) {
            state->signal.wait(lock, [&] { return state->stopping || state->scheduled > 0; });
            continue;
        }
        // Cleared before the wait, so only a change made during this period interrupts it and
        // starts it afresh with the current interval.
        state->newPeriod = false;
        if (state->clock->waitFor(lock, state->signal, state->interval,
                                  [&] { return state->stopping || state->newPeriod; })) {
            continue;
        }
        if (state->scheduled == 0) {
            continue;
        }
        // The callback runs unlocked and may call schedule(), setInterval() or shutdown(). The
        // next period begins after it returns, so its running time adds to the interval.
        lock.unlock();
        runReportingFailures(L"timer", [&] { self->timerCallback(); });
        lock.lock();  // `self` is not touched again once stopping is set
    }
}

} // namespace Tamv6m2p4i30t0
