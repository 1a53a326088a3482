// Runs a functor on another thread and lets the caller wait until it ran:
// queue the FunctorThreadSync instead of the work, then `wait`.
#pragma once

#include "TamLib/GenericFunctor.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Tamv6m2p4i30t0 {

class FunctorThread;

class FunctorThreadSync : public GenericFunctor {
public:
    static constexpr std::chrono::milliseconds kForever = std::chrono::milliseconds::max();

    explicit FunctorThreadSync(Vek_1_1::SmartPtr<GenericFunctor> work);

    // Runs the work (an exception is passed on after the waiter is woken).
    void call() override;
    // True once the work ran; false when the timeout passed first.
    bool wait(std::chrono::milliseconds timeout = kForever);
    bool done() const;

    // Runs `work` on the user-interface thread and waits for it: directly on
    // that thread, else through the user-interface queue. False when it could
    // not be queued or did not run within the timeout.
    static bool runOnUIThread(Vek_1_1::SmartPtr<GenericFunctor> work, int context = -1,
                              std::chrono::milliseconds timeout = kForever);
    // Runs `work` on `thread` and waits for it (directly when called there).
    static bool runOnThread(FunctorThread& thread, Vek_1_1::SmartPtr<GenericFunctor> work,
                            std::chrono::milliseconds timeout = kForever);

private:
    Vek_1_1::SmartPtr<GenericFunctor> m_work;
    mutable std::mutex m_mutex;
    std::condition_variable m_signal;
    bool m_done = false;
};

} // namespace Tamv6m2p4i30t0
