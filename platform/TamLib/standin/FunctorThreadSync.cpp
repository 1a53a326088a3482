/*
 * Wraps a functor so that another thread can wait for it to finish. runOnUIThread and runOnThread
 * hand the wrapper to the target thread and block in wait until call has raised m_done or the
 * timeout passes. When the caller already is the target thread, the work is called directly, since
 * waiting there would block the very thread that has to do it.
 */
#include "TamLib/FunctorThreadSync.h"

#include "TamLib/DelayedAppInterfaceOperations.h"
#include "TamLib/FunctorThread.h"
#include "TamLib/MainThreadIdContainer.h"

namespace Tamv6m2p4i30t0 {

FunctorThreadSync::FunctorThreadSync(Vek_1_1::SmartPtr<GenericFunctor> work) : m_work(std::move(work)) {}

void FunctorThreadSync::call()
{
    // Raises m_done from a destructor, so waiters wake even if the work throws.
    struct Signal {
        FunctorThreadSync& sync;
        ~Signal()
        {
            {
                std::lock_guard lock(sync.m_mutex);
                sync.m_done = true;
            }
            sync.m_signal.notify_all();
        }
    } signal{*this};
    if (m_work) {
        m_work->call();
    }
}

bool FunctorThreadSync::wait(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    // Waits without a deadline, so this branch returns only once the work is done.
    if (timeout == kForever) {
        m_signal.wait(lock, [this] { return m_done; });
        return true;
    }
    return m_signal.wait_for(lock, timeout, [this] { return m_done; });
}

bool FunctorThreadSync::done() const
{
    std::lock_guard lock(m_mutex);
    return m_done;
}

bool FunctorThreadSync::runOnUIThread(Vek_1_1::SmartPtr<GenericFunctor> work, int context,
                                      std::chrono::milliseconds timeout)
{
    if (!work) {
        return false;
    }
    if (MainThreadIdContainer::isMainThread()) {
        work->call();
        return true;
    }
    const Vek_1_1::SmartPtr<FunctorThreadSync> sync(new FunctorThreadSync(std::move(work)));
    if (!DelayedAppInterfaceOperations::instance().delayOperation(sync, true, context)) {
        return false;
    }
    return sync->wait(timeout);
}

bool FunctorThreadSync::runOnThread(FunctorThread& thread, Vek_1_1::SmartPtr<GenericFunctor> work,
                                    std::chrono::milliseconds timeout)
{
    if (!work) {
        return false;
    }
    if (thread.isCurrentThread()) {
        work->call();
        return true;
    }
    // Shared by this caller and the queue. After a timeout the wrapper stays queued and the work
    // can still run later, so false does not mean that it was cancelled.
    const Vek_1_1::SmartPtr<FunctorThreadSync> sync(new FunctorThreadSync(std::move(work)));
    if (!thread.addFunctorToQueue(sync)) {
        return false;
    }
    return sync->wait(timeout);
}

} // namespace Tamv6m2p4i30t0
