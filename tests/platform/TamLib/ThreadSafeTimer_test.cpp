#include "TamLib/ThreadSafeTimer.h"

#include "tests/support/ManualTimerClock.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace Tamv6m2p4i30t0;
using KyrTestSupport::ManualTimerClock;
using KyrTestSupport::waitUntil;

namespace {

// Counts its callbacks with the clock's time of each; `hold` keeps the next
// callback running until it is cleared.
class CountingTimer : public ThreadSafeTimer {
public:
    explicit CountingTimer(std::shared_ptr<ManualTimerClock> clock) : ThreadSafeTimer(L"counting", clock), m_clock(clock)
    {
    }
    ~CountingTimer() override { shutdown(); }

    int calls() const
    {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(m_times.size());
    }
    std::vector<double> times() const
    {
        std::lock_guard lock(m_mutex);
        return m_times;
    }

    std::atomic<bool> hold{false};
    std::atomic<bool> inCallback{false};
    std::atomic<bool> onOtherThread{true};
    const std::thread::id creator = std::this_thread::get_id();

protected:
    void timerCallback() override
    {
        inCallback = true;
        if (std::this_thread::get_id() == creator) onOtherThread = false;
        while (hold) std::this_thread::yield();
        {
            std::lock_guard lock(m_mutex);
            m_times.push_back(m_clock->nowSeconds());
        }
        inCallback = false;
    }

private:
    const std::shared_ptr<ManualTimerClock> m_clock;
    mutable std::mutex m_mutex;
    std::vector<double> m_times;
};

// One period on the clock once the timer waits; true when it then fired.
bool firesAfterOnePeriod(ManualTimerClock& clock, CountingTimer& timer, double period)
{
    const int before = timer.calls();
    return clock.awaitWaiting() && (clock.advance(period), waitUntil([&] { return timer.calls() == before + 1; }));
}

} // namespace

// Times in binary fractions of a second, so that sums are exact.
TEST(ThreadSafeTimer, FiresOnItsOwnThreadOnlyWhileScheduled)
{
    constexpr double period = 1.0 / 128;
    const auto clock = std::make_shared<ManualTimerClock>();
    Vek_1_1::SmartPtr<CountingTimer> timer(new CountingTimer(clock));
    EXPECT_EQ(timer->name(), L"counting");
    EXPECT_FALSE(timer->setInterval(0.0));
    EXPECT_FALSE(timer->setInterval(-1.0));
    EXPECT_TRUE(timer->setInterval(period));
    EXPECT_DOUBLE_EQ(timer->interval(), period);
    timer->init();
    clock->advance(0.25);  // not scheduled yet: the thread does not wait on the clock

    timer->schedule();
    timer->schedule();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(firesAfterOnePeriod(*clock, *timer, period)) << i;
    EXPECT_EQ(timer->times(), (std::vector<double>{0.25 + period, 0.25 + 2 * period, 0.25 + 3 * period}));
    EXPECT_TRUE(timer->onOtherThread);
    EXPECT_NE(timer->threadId(), std::this_thread::get_id());

    timer->unschedule();  // still scheduled once
    EXPECT_TRUE(timer->isScheduled());
    ASSERT_TRUE(firesAfterOnePeriod(*clock, *timer, period));

    // A callback in flight when the timer is unscheduled finishes; no other
    // starts, however long the clock runs, until the timer is scheduled
    // again, which starts a new period.
    timer->hold = true;
    ASSERT_TRUE(clock->awaitWaiting());
    clock->advance(period);
    ASSERT_TRUE(waitUntil([&] { return timer->inCallback.load(); }));
    timer->unschedule();
    timer->unschedule();  // extra calls do not go below zero
    EXPECT_FALSE(timer->isScheduled());
    timer->hold = false;
    ASSERT_TRUE(waitUntil([&] { return timer->calls() == 5 && !timer->inCallback; }));
    clock->advance(1.0);
    timer->schedule();
    ASSERT_TRUE(firesAfterOnePeriod(*clock, *timer, period));
    const double t = 0.25;
    EXPECT_EQ(timer->times(), (std::vector<double>{t + period, t + 2 * period, t + 3 * period, t + 4 * period,
                                                   t + 5 * period, t + 5 * period + 1.0 + period}));
}
