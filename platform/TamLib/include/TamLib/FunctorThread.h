// A thread that runs the functors of its queue one after another, in the
// order they were queued (FIFO), one at a time.
//
// FunctorThread(false) is a worker: it waits for work until it is stopped.
// FunctorThread(true) is a one-shot thread: it keeps itself alive while it
// runs, so its creator may drop it at once; it ends when its queue runs empty
// after the first functor.
//
// Stopping (stopThread or the last release of a worker) lets the queued
// functors run first, then ends the thread.
#pragma once

#include "TamLib/GenericFunctor.h"
#include "TamLib/ThreadBase.h"

#include <chrono>
#include <cstddef>
#include <memory>

namespace Tamv6m2p4i30t0 {

class FunctorThread : public ThreadBase {
public:
    explicit FunctorThread(bool oneShot = false);
    ~FunctorThread() override;

    // Queues the functor; false (and nothing queued) once the thread stops.
    bool addFunctorToQueue(Vek_1_1::SmartPtr<GenericFunctor> functor);

    // Functors queued or running.
    std::size_t pendingFunctors() const;
    // Waits until nothing is queued or running; false on timeout.
    bool waitUntilIdle(std::chrono::milliseconds timeout) const;
    // Runs what is queued, then ends the thread and waits for it (from the
    // thread itself it only asks it to end).
    void stopThread();

    bool isOneShot() const noexcept { return m_oneShot; }

protected:
    void run() override;

private:
    struct Queue;

    const bool m_oneShot;
    const std::shared_ptr<Queue> m_queue;  // shared with the running thread
};

} // namespace Tamv6m2p4i30t0
