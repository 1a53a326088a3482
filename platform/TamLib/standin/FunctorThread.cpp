/*
 * Runs functors one after another, in the order they were queued, on a thread of their own.
 * Callers add to a mutex-guarded queue and wake the loop in run through workSignal; the loop
 * reports an empty queue back through idleSignal. Stopping refuses new functors but still runs
 * those already queued.
 */
#include "TamLib/FunctorThread.h"

#include "ThreadReport.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace Tamv6m2p4i30t0 {

// Held by shared_ptr, so that run can keep it alive after the FunctorThread itself is gone.
struct FunctorThread::Queue {
    std::mutex mutex;
    std::condition_variable workSignal;
    std::condition_variable idleSignal;
    std::deque<Vek_1_1::SmartPtr<GenericFunctor>> functors;
    // True while a functor taken off the deque is being called; without it an empty deque would
    // pass for idle too early.
    bool running = false;
    bool stopping = false;
};

FunctorThread::FunctorThread(bool oneShot) : m_oneShot(oneShot), m_queue(std::make_shared<Queue>())
{
    if (m_oneShot) {
        keepAliveWhileRunning();
    }
}

FunctorThread::~FunctorThread()
{
    stopThread();
}

bool FunctorThread::addFunctorToQueue(Vek_1_1::SmartPtr<GenericFunctor> functor)
{
    if (!functor) {
        return false;
    }
    {
        std::lock_guard lock(m_queue->mutex);
        if (m_queue->stopping) {
            return false;
        }
        m_queue->functors.push_back(std::move(functor));
    }
    m_queue->workSignal.notify_one();
    return true;
}

std::size_t FunctorThread::pendingFunctors() const
{
    std::lock_guard lock(m_queue->mutex);
    return m_queue->functors.size() + (m_queue->running ? 1 : 0);
}

bool FunctorThread::waitUntilIdle(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_queue->mutex);
    return m_queue->idleSignal.wait_for(lock, timeout,
                                        [this] { return m_queue->functors.empty() && !m_queue->running; });
}

void FunctorThread::stopThread()
{
    {
        std::lock_guard lock(m_queue->mutex);
        // Set under the mutex, so the loop cannot miss it between testing its wait condition and
        // going to sleep.
        m_queue->stopping = true;
    }
    m_queue->workSignal.notify_all();
    if (isStarted()) {
        resumeThread();  // a thread created suspended must still drain and end
        joinThread();
    }
}

void FunctorThread::run()
{
    // Only locals from here on: a functor may drop the last reference to this
    // object, which is then destroyed while the loop still drains the queue.
    const std::shared_ptr<Queue> queue = m_queue;
    const bool oneShot = m_oneShot;
    std::unique_lock lock(queue->mutex);
    for (;;) {
        queue->workSignal.wait(lock, [&] { return queue->stopping || !queue->functors.empty(); });
        if (queue->functors.empty()) {
            break;  // stopping with nothing left to run
        }
        Vek_1_1::SmartPtr<GenericFunctor> functor = std::move(queue->functors.front());
        queue->functors.pop_front();
        queue->running = true;
        lock.unlock();
        runReportingFailures(L"FunctorThread", [&] { functor->call(); });
        // Released while unlocked, because dropping the last reference can run destructors that
        // lock this queue again, and while running is still true, so waitUntilIdle does not return
        // before the functor is let go.
        functor.reset();
        lock.lock();
        queue->running = false;
        if (queue->functors.empty()) {
            queue->idleSignal.notify_all();
            if (oneShot) {
                // Set in the same locked stretch that found the queue empty: addFunctorToQueue
                // then returns false instead of queueing work that the ended loop would not run.
                queue->stopping = true;
                break;
            }
        }
    }
}

} // namespace Tamv6m2p4i30t0
