// A clock for the host library's timers that moves only when the test says
// so. A test waits until the timers sit in their waits (awaitWaiting), moves
// the clock (advance) and then sees exactly the callbacks that time allows.
// Move it only while the timers that wait on it live.
#pragma once

#include "TamLib/ThreadSafeTimer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <utility>
#include <vector>

namespace KyrTestSupport {

class ManualTimerClock : public Tamv6m2p4i30t0::TimerClock {
public:
    double nowSeconds() const
    {
        std::lock_guard own(m_mutex);
        return m_now;
    }

    void advance(double seconds)
    {
        std::vector<std::pair<std::mutex*, std::condition_variable*>> wake;
        {
            std::lock_guard own(m_mutex);
            m_now += seconds;
            for (const Waiter& w : m_waiters) wake.emplace_back(w.mutex, w.signal);
        }
        // Under each timer's own lock, so that no timer misses the move
        // between its look at the clock and its wait.
        for (auto& [mutex, signal] : wake) {
            std::lock_guard lock(*mutex);
            signal->notify_all();
        }
    }

    // True once `count` timers wait for a time still to come (their thread
    // has handled everything up to now); false after a generous limit.
    bool awaitWaiting(std::size_t count = 1)
    {
        std::unique_lock own(m_mutex);
        return m_changed.wait_for(own, std::chrono::seconds(60), [&] {
            return static_cast<std::size_t>(std::count_if(m_waiters.begin(), m_waiters.end(), [&](const Waiter& w) {
                       return w.due > m_now;
                   })) >= count;
        });
    }

    bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& signal,
                 std::chrono::duration<double> period, const std::function<bool()>& interrupted) override
    {
        std::list<Waiter>::iterator self;
        double due = 0.0;
        {
            std::lock_guard own(m_mutex);
            due = m_now + period.count();
            self = m_waiters.insert(m_waiters.end(), Waiter{lock.mutex(), &signal, due});
            m_changed.notify_all();
        }
        signal.wait(lock, [&] { return interrupted() || nowSeconds() >= due; });
        std::lock_guard own(m_mutex);
        m_waiters.erase(self);
        return interrupted();
    }

private:
    struct Waiter {
        std::mutex* mutex;
        std::condition_variable* signal;
        double due;
    };

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    double m_now = 0.0;
    std::list<Waiter> m_waiters;
};

} // namespace KyrTestSupport
