// The host's user-interface queue: functors handed over from any thread run
// later, in order, on the main (user-interface) thread when it pumps the queue.
#pragma once

#include "TamLib/GenericFunctor.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

namespace Tamv6m2p4i30t0 {

class DelayedAppInterfaceOperations {
public:
    // The process-wide queue of the application interface.
    static DelayedAppInterfaceOperations& instance();

    // Queues the functor for the user-interface thread, tagged with its model
    // context. With `async` true the call returns at once; with false it
    // returns after the functor ran (at once when called on the user-interface
    // thread itself). False when nothing was queued: no functor, or the queue
    // is closed.
    bool delayOperation(Vek_1_1::SmartPtr<GenericFunctor> functor, bool async, int context);

    // On the main thread: runs the functors queued so far (work they queue
    // runs on the next call). Returns how many ran; 0 on any other thread.
    std::size_t processPending();
    // Blocks until work is queued or the timeout passes; true when work waits.
    bool waitForWork(std::chrono::milliseconds timeout);
    std::size_t pending() const;

    // A closed queue refuses new work (the host is going down); what is
    // queued still runs on the next processPending.
    void close();
    void open();
    bool isClosed() const;

private:
    struct Entry {
        Vek_1_1::SmartPtr<GenericFunctor> functor;
        int context;
    };

    mutable std::mutex m_mutex;
    std::condition_variable m_signal;
    std::deque<Entry> m_entries;
    bool m_closed = false;
};

} // namespace Tamv6m2p4i30t0
