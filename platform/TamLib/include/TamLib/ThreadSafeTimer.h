// A named periodic timer with its own thread. `init` starts the thread;
// while the timer is scheduled (schedule calls outnumber unschedule calls) the
// callback runs on that thread once per interval. A derived class calls
// `shutdown` in its destructor so no callback runs into a half-destroyed
// object. The timer may be released for the last time from its own callback.
#pragma once

#include "VekBase/SmartPtr.h"
#include "VekBase/String.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace Tamv6m2p4i30t0 {

// What a timer's thread waits on between callbacks: the steady clock unless
// the timer is given another (a test's clock that moves only when told).
class TimerClock {
public:
    virtual ~TimerClock() = default;
    // Called with `lock` held: waits on `signal` until `period` has passed on
    // this clock or `interrupted` holds (checked whenever `signal` is
    // notified); true when interrupted.
    virtual bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& signal,
                         std::chrono::duration<double> period, const std::function<bool()>& interrupted) = 0;
};

class ThreadSafeTimer : public Vek_1_1::RefCounted {
public:
    // `clock` null: the steady clock.
    explicit ThreadSafeTimer(Vek_1_1::String name, std::shared_ptr<TimerClock> clock = nullptr);
    ~ThreadSafeTimer() override;
    ThreadSafeTimer(const ThreadSafeTimer&) = delete;
    ThreadSafeTimer& operator=(const ThreadSafeTimer&) = delete;

    virtual void init();
    virtual void schedule();
    virtual void unschedule();

    // Seconds between callbacks (default 1); values <= 0 are refused.
    bool setInterval(double seconds);
    double interval() const;
    bool isScheduled() const;
    const Vek_1_1::String& name() const noexcept { return m_name; }
    std::thread::id threadId() const;

protected:
    virtual void timerCallback() = 0;
    // Stops the timer thread and waits for a running callback.
    void shutdown();

private:
    struct State;
    static void loop(ThreadSafeTimer* self, std::shared_ptr<State> state);

    const Vek_1_1::String m_name;
    const std::shared_ptr<State> m_state;  // shared with the timer thread
};

} // namespace Tamv6m2p4i30t0
