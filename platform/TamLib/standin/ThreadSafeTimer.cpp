#include "TamLib/ThreadSafeTimer.h"

#include "ThreadReport.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Tamv6m2p4i30t0 {

struct ThreadSafeTimer::State {
    std::mutex mutex;
    std::condition_variable signal;
    std::thread thread;
    std::chrono::duration<double> interval{1.0};
    int scheduled = 0;
    bool stopping = false;
    bool newPeriod = false;  // (re)scheduled or interval changed
};

ThreadSafeTimer::ThreadSafeTimer(Vek_1_1::String name) : m_name(std::move(name)), m_state(std::make_shared<State>())
{
}

ThreadSafeTimer::~ThreadSafeTimer()
{
    shutdown();
}

void ThreadSafeTimer::init()
{
    std::lock_guard lock(m_state->mutex);
    if (!m_state->thread.joinable() && !m_state->stopping) {
        m_state->thread = std::thread(&ThreadSafeTimer::loop, this, m_state);
    }
}

void ThreadSafeTimer::schedule()
{
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->scheduled++ == 0) {
            m_state->newPeriod = true;
        }
    }
    m_state->signal.notify_all();
}

void ThreadSafeTimer::unschedule()
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->scheduled > 0) {
        --m_state->scheduled;
    }
}

bool ThreadSafeTimer::setInterval(double seconds)
{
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
    using Clock = std::chrono::steady_clock;
    std::unique_lock lock(state->mutex);
    while (!state->stopping) {
        if (state->scheduled == 0) {
            state->signal.wait(lock, [&] { return state->stopping || state->scheduled > 0; });
            continue;
        }
        state->newPeriod = false;
        const auto due = Clock::now() + std::chrono::duration_cast<Clock::duration>(state->interval);
        if (state->signal.wait_until(lock, due, [&] { return state->stopping || state->newPeriod; })) {
            continue;
        }
        if (state->scheduled == 0) {
            continue;
        }
        lock.unlock();
        runReportingFailures(L"timer", [&] { self->timerCallback(); });
        lock.lock();  // `self` is not touched again once stopping is set
    }
}

} // namespace Tamv6m2p4i30t0
