#include "TamLib/ThreadSafeTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace Tamv6m2p4i30t0;
using namespace std::chrono_literals;

namespace {

class CountingTimer : public ThreadSafeTimer {
public:
    CountingTimer() : ThreadSafeTimer(L"counting") {}
    ~CountingTimer() override { shutdown(); }
    std::atomic<int> calls{0};
    std::atomic<bool> onOtherThread{true};
    std::thread::id creator = std::this_thread::get_id();

protected:
    void timerCallback() override
    {
        if (std::this_thread::get_id() == creator) onOtherThread = false;
        ++calls;
    }
};

bool waitFor(const std::atomic<int>& n, int atLeast)
{
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (n < atLeast) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

} // namespace

TEST(ThreadSafeTimer, FiresOnItsOwnThreadOnlyWhileScheduled)
{
    Vek_1_1::SmartPtr<CountingTimer> timer(new CountingTimer);
    EXPECT_EQ(timer->name(), L"counting");
    EXPECT_FALSE(timer->setInterval(0.0));
    EXPECT_FALSE(timer->setInterval(-1.0));
    EXPECT_TRUE(timer->setInterval(0.005));
    EXPECT_DOUBLE_EQ(timer->interval(), 0.005);
    timer->init();

    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(timer->calls, 0);  // not scheduled yet

    timer->schedule();
    timer->schedule();
    ASSERT_TRUE(waitFor(timer->calls, 3));
    EXPECT_TRUE(timer->onOtherThread);
    EXPECT_NE(timer->threadId(), std::this_thread::get_id());

    timer->unschedule();  // still scheduled once
    EXPECT_TRUE(timer->isScheduled());
    const int before = timer->calls;
    ASSERT_TRUE(waitFor(timer->calls, before + 2));

    timer->unschedule();
    timer->unschedule();  // extra calls do not go below zero
    EXPECT_FALSE(timer->isScheduled());
    std::this_thread::sleep_for(20ms);  // a callback in flight may still finish
    const int stopped = timer->calls;
    std::this_thread::sleep_for(40ms);
    EXPECT_EQ(timer->calls, stopped);

    timer->schedule();
    EXPECT_TRUE(waitFor(timer->calls, stopped + 1));
}
