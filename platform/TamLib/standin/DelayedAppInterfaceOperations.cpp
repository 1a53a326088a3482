/*
 * Queues functors from any thread for the main thread to run later. delayOperation() appends and
 * signals, waitForWork() sleeps until there is an entry, and processPending() takes the whole
 * queue and runs it in order. Closing refuses new entries, but those already queued can still be
 * run.
 */
#include "TamLib/DelayedAppInterfaceOperations.h"

#include "TamLib/FunctorThreadSync.h"
#include "TamLib/MainThreadIdContainer.h"
#include "ThreadReport.h"


namespace Tamv6m2p4i30t0 {

DelayedAppInterfaceOperations& DelayedAppInterfaceOperations::instance()
{
    static DelayedAppInterfaceOperations queue;
    return queue;
}

bool DelayedAppInterfaceOperations::delayOperation(Vek_1_1::SmartPtr<GenericFunctor> functor, bool async,
                                                   int context)
{
    if (!functor) {
        return false;
    }
    // A synchronous request bypasses the queue, so close() does not stop it.
    if (!async) {
        return FunctorThreadSync::runOnUIThread(std::move(functor), context);
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) {
            return false;
        }
        m_entries.push_back({std::move(functor), context});
    }
    m_signal.notify_all();
    return true;
}

std::size_t DelayedAppInterfaceOperations::processPending()
{
    if (!MainThreadIdContainer::isMainThread()) {
        return 0;
    }
    std::deque<Entry> batch;
    {
        std::lock_guard lock(m_mutex);
        // Taking the entries out lets functors run without the mutex held. They may call
        // delayOperation() themselves; what they add waits for the next round.
        batch.swap(m_entries);
    }
    for (Entry& entry : batch) {
        runReportingFailures(L"user-interface queue", [&] { entry.functor->call(); });
        entry.functor.reset();
    }
    return batch.size();
}

bool DelayedAppInterfaceOperations::waitForWork(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    // Returns false on timeout. close() does not signal, so it does not end a wait early.
    return m_signal.wait_for(lock, timeout, [this] { return !m_entries.empty(); });
}

std::size_t DelayedAppInterfaceOperations::pending() const
{
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

void DelayedAppInterfaceOperations::close()
{
    std::lock_guard lock(m_mutex);
    m_closed = true;
}

void DelayedAppInterfaceOperations::open()
{
    std::lock_guard lock(m_mutex);
    m_closed = false;
}

bool DelayedAppInterfaceOperations::isClosed() const
{
    std::lock_guard lock(m_mutex);
    return m_closed;
}

} // namespace Tamv6m2p4i30t0
