/*
 * Checks the worker thread that runs queued functors, the queue that hands work to the main
 * thread, and the wrapper that lets one thread wait for work done on another. Work is posted as
 * functors and noted in a Journal or in captured locals. The main-thread queue runs nothing by
 * itself: a test has to call processPending, directly or through pumpUntil. That queue is one
 * shared instance, so a test that closes it must open it again.
 */
#include "TamLib/DelayedAppInterfaceOperations.h"
#include "TamLib/FunctorThread.h"
#include "TamLib/FunctorThreadSync.h"
#include "TamLib/MainThreadIdContainer.h"
#include "TamLib/Models.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using namespace std::chrono_literals;

namespace {

// Records the order in which functors ran and on which thread.
struct Journal {
    // Guards add() only. The tests read the vectors without it, once the worker is idle or stopped
    // or after the work ran on the reading thread.
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    void add(int n)
    {
        std::lock_guard lock(mutex);
        order.push_back(n);
        threads.push_back(std::this_thread::get_id());
    }
};

SmartPtr<FunctorThread> startedThread(bool oneShot)
{
    SmartPtr<FunctorThread> thread(new FunctorThread(oneShot));
    // Passing true lets the thread run at once; with false it holds its queue.
    EXPECT_TRUE(thread->initThread(true));
    return thread;
}

// Pumps the user-interface queue on this (the main) thread until `done`.
template <class Pred>
bool pumpUntil(Pred done, std::chrono::milliseconds limit = 5s)
{
    // `done` is checked before the deadline, so a condition met during the last round still counts
    // as success.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        // The short wait makes the loop look at `done` again even when no further work arrives, as
        // when the worker sets its flag after its last hand-over.
        DelayedAppInterfaceOperations::instance().waitForWork(10ms);
        DelayedAppInterfaceOperations::instance().processPending();
    }
    return true;
}

} // namespace

TEST(FunctorThread, RunsQueuedFunctorsInOrderOneAtATimeOnItsOwnThread)
{
    Journal journal;
    std::atomic<int> inside{0};
    std::atomic<int> maxInside{0};
    const SmartPtr<FunctorThread> thread = startedThread(false);
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(thread->addFunctorToQueue(makeFunctor([&, i] {
            // `inside` goes up on entry and down on exit, so two functors overlapping would raise
            // the maximum to 2.
            maxInside = std::max(maxInside.load(), ++inside);
            journal.add(i);
            --inside;
        })));
    }
    // The journal is complete and no longer written to once the worker is idle.
    ASSERT_TRUE(thread->waitUntilIdle(5s));
    ASSERT_EQ(journal.order.size(), 200u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(journal.order[i], i);
        EXPECT_EQ(journal.threads[i], thread->threadId());
    }
    EXPECT_NE(thread->threadId(), std::this_thread::get_id());
    EXPECT_EQ(maxInside.load(), 1);
    EXPECT_EQ(thread->pendingFunctors(), 0u);
}

TEST(FunctorThread, StopRunsWhatIsQueuedThenRefusesWork)
{
    Journal journal;
    SmartPtr<FunctorThread> thread(new FunctorThread(false));
    ASSERT_TRUE(thread->initThread(false));  // held until resumed
    for (int i = 0; i < 3; ++i) {
        thread->addFunctorToQueue(makeFunctor([&, i] { journal.add(i); }));
    }
    // The count is certain because the held thread has not taken anything yet.
    EXPECT_EQ(thread->pendingFunctors(), 3u);
    // A thread can be initialised once; the second call is refused even though the first left it
    // held.
    EXPECT_FALSE(thread->initThread(true));
    // Stopping drains the queue first: the three held functors run in order before the call
    // returns, and later work is refused.
    thread->stopThread();
    EXPECT_EQ(journal.order, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(thread->isFinished());
    EXPECT_FALSE(thread->addFunctorToQueue(makeFunctor([] {})));
    EXPECT_FALSE(thread->addFunctorToQueue(nullptr));
}

TEST(FunctorThread, FailingFunctorDoesNotStopTheQueue)
{
    Journal journal;
    const SmartPtr<FunctorThread> thread = startedThread(false);
    thread->addFunctorToQueue(makeFunctor([] { throw std::runtime_error("expected failure"); }));
    thread->addFunctorToQueue(makeFunctor([&] { journal.add(1); }));
    ASSERT_TRUE(thread->waitUntilIdle(5s));
    EXPECT_EQ(journal.order, std::vector<int>{1});
    bool reported = false;
    // Searches the lines instead of checking one position, since the log may hold messages from
    // elsewhere.
    for (const LogLine& line : Models::logLines()) {
        reported |= line.level == 1 && line.text.find(L"work failed: expected failure") != Vek_1_1::String::npos;
    }
    EXPECT_TRUE(reported);
}

TEST(FunctorThread, OneShotThreadLivesWithoutOwnerUntilItsWorkRan)
{
    std::atomic<bool> ran{false};
    // Keeps the functor waiting until the creator's reference is gone, so `ran` can only become
    // true on a thread without an owner.
    std::atomic<bool> release{false};
    {
        SmartPtr<FunctorThread> thread = startedThread(true);
        thread->addFunctorToQueue(makeFunctor([&] {
            while (!release) std::this_thread::sleep_for(1ms);
            ran = true;
        }));
    }  // the creator keeps no reference
    release = true;
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!ran && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(ran);
}

TEST(FunctorThread, WorkerReleasedByItsOwnFunctorEndsCleanly)
{
    std::atomic<bool> secondRan{false};
    SmartPtr<FunctorThread> thread = startedThread(false);
    FunctorThread* raw = thread.get();
    // The capture is a copy of the pointer, and `mutable` is needed to reset it inside the
    // functor.
    raw->addFunctorToQueue(makeFunctor([held = thread]() mutable { held.reset(); }));
    // `raw` is still valid here because `thread` keeps its reference until the reset below.
    raw->addFunctorToQueue(makeFunctor([&] { secondRan = true; }));
    thread.reset();  // the first functor now holds the last reference
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!secondRan && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(secondRan);
}

TEST(UserInterfaceQueue, WorkPostedFromAWorkerRunsOnTheMainThreadAndSyncWaitsForIt)
{
    ASSERT_TRUE(MainThreadIdContainer::isMainThread());
    const SmartPtr<FunctorThread> worker = startedThread(false);
    std::thread::id ranOn;
    std::atomic<bool> workerSawResult{false};
    std::atomic<bool> finished{false};
    worker->addFunctorToQueue(makeFunctor([&] {
        int value = 0;
        const bool ok = FunctorThreadSync::runOnUIThread(makeFunctor([&] {
            ranOn = std::this_thread::get_id();
            value = 42;
        }));
        workerSawResult = ok && value == 42;  // the wait returned after the work ran
        finished = true;
    }));
    // The main thread must pump here: the worker is blocked until its functor has run on this
    // thread, so merely waiting for the worker would leave both stuck.
    ASSERT_TRUE(pumpUntil([&] { return finished.load(); }));
    EXPECT_TRUE(workerSawResult);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(UserInterfaceQueue, KeepsOrderRunsOnlyOnTheMainThreadAndRefusesWhenClosed)
{
    auto& queue = DelayedAppInterfaceOperations::instance();
    Journal journal;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(queue.delayOperation(makeFunctor([&, i] { journal.add(i); }), true, -1));
    }
    // Starts at a value other than 0, so the check proves that the call returned 0.
    std::size_t ranElsewhere = 99;
    std::thread([&] { ranElsewhere = queue.processPending(); }).join();
    EXPECT_EQ(ranElsewhere, 0u);
    // The call from the other thread left the five functors in place.
    EXPECT_EQ(queue.pending(), 5u);
    EXPECT_EQ(queue.processPending(), 5u);
    EXPECT_EQ(journal.order, (std::vector<int>{0, 1, 2, 3, 4}));

    // Synchronous hand-over from the main thread runs at once.
    bool direct = false;
    // With false as second argument on the main thread, the functor runs inside the call and no
    // processPending is needed.
    EXPECT_TRUE(queue.delayOperation(makeFunctor([&] { direct = true; }), false, -1));
    EXPECT_TRUE(direct);

    queue.close();
    EXPECT_FALSE(queue.delayOperation(makeFunctor([] {}), true, -1));
    bool syncRan = true;
    // Starts from true and has a 50 ms bound, so a refused hand-over shows as false instead of a
    // hang.
    std::thread([&] { syncRan = FunctorThreadSync::runOnUIThread(makeFunctor([] {}), -1, 50ms); }).join();
    EXPECT_FALSE(syncRan);
    queue.open();
    EXPECT_FALSE(queue.delayOperation(nullptr, true, -1));
    EXPECT_EQ(queue.pending(), 0u);
}

TEST(FunctorThreadSync, WaitsForWorkOnAnotherThreadAndTimesOut)
{
    const SmartPtr<FunctorThread> worker = startedThread(false);
    int value = 0;
    EXPECT_TRUE(FunctorThreadSync::runOnThread(*worker, makeFunctor([&] { value = 7; })));
    EXPECT_EQ(value, 7);

    std::atomic<bool> release{false};
    worker->addFunctorToQueue(makeFunctor([&] {
        while (!release) std::this_thread::sleep_for(1ms);
    }));
    SmartPtr<FunctorThreadSync> sync(new FunctorThreadSync(makeFunctor([] {})));
    worker->addFunctorToQueue(sync);
    // The worker is still busy with the functor ahead, so this wait has to time out. The work
    // stays queued, and the same object can be waited on again after the release.
    EXPECT_FALSE(sync->wait(20ms));
    release = true;
    EXPECT_TRUE(sync->wait());
    EXPECT_TRUE(sync->done());

    // A failing work still wakes the waiter.
    SmartPtr<FunctorThreadSync> failing(new FunctorThreadSync(makeFunctor([] { throw std::runtime_error("x"); })));
    worker->addFunctorToQueue(failing);
    EXPECT_TRUE(failing->wait(5s));
}
