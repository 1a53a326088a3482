// A plug-in worker thread held by a functor of the test, so that what a
// command queues behind it can be counted before any of it runs.
// releaseStopped() lets the worker go with a stop request in the shared
// progress status (queued steps then skip their work), serves the
// user-interface queue on this thread until the worker is idle, and sets
// the status back to 0.
#pragma once

#include "tests/support/WaitUntil.h"

#include "src/Base/ProgressChannel.h"

#include "TamLib/DelayedAppInterfaceOperations.h"
#include "TamLib/FunctorThread.h"
#include "TamLib/GenericFunctor.h"

#include <future>

namespace KyrTestSupport {

class HeldWorker {
public:
    explicit HeldWorker(Tamv6m2p4i30t0::FunctorThread& worker) : m_worker(worker)
    {
        std::promise<void> holding;
        std::shared_future<void> released = m_release.get_future().share();
        m_worker.addFunctorToQueue(Tamv6m2p4i30t0::makeFunctor([released, &holding] {
            holding.set_value();
            released.wait();
        }));
        holding.get_future().wait();
    }
    ~HeldWorker()
    {
        if (!m_released) m_release.set_value();
    }
    HeldWorker(const HeldWorker&) = delete;
    HeldWorker& operator=(const HeldWorker&) = delete;

    // What waits behind the held functor (not counting it).
    std::size_t queued() const { return m_worker.pendingFunctors() - 1; }

    // False when the worker did not become idle.
    bool releaseStopped()
    {
        setProgressStatus(ProgressStatus::UserStop);
        m_released = true;
        m_release.set_value();
        const bool idle = waitUntil([&] {
            Tamv6m2p4i30t0::DelayedAppInterfaceOperations::instance().processPending();
            return m_worker.pendingFunctors() == 0;
        });
        setProgressStatus(0);
        return idle;
    }

private:
    Tamv6m2p4i30t0::FunctorThread& m_worker;
    std::promise<void> m_release;
    bool m_released = false;
};

} // namespace KyrTestSupport
