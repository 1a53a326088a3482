// Base of the framework's threads: owns one operating-system thread that runs
// the virtual `run`. A derived class stops its thread (and waits for it) in
// its own destructor, before its members go away.
//
// The object may be released for the last time by work running on its own
// thread; the thread then detaches and `run` must touch no member after the
// call that released it (keep what the loop needs in shared state).
#pragma once

#include "VekBase/SmartPtr.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace Tamv6m2p4i30t0 {

class ThreadBase : public Vek_1_1::RefCounted {
public:
    ThreadBase();
    ~ThreadBase() override;
    ThreadBase(const ThreadBase&) = delete;
    ThreadBase& operator=(const ThreadBase&) = delete;

    // Creates the thread. With `start` true it runs at once, otherwise it
    // waits for `resumeThread`. False when the thread was created before.
    bool initThread(bool start);
    // Lets a thread created with initThread(false) run.
    void resumeThread();

    bool isStarted() const noexcept;
    bool isFinished() const noexcept;
    std::thread::id threadId() const;
    bool isCurrentThread() const { return threadId() == std::this_thread::get_id(); }

protected:
    virtual void run() = 0;

    // While the thread runs it keeps the object alive (for threads nobody
    // else holds); call before initThread.
    void keepAliveWhileRunning() { m_keepAlive = true; }
    // Waits for the thread to end; from the thread itself it only detaches.
    void joinThread();

private:
    struct Control;
    static void body(ThreadBase* self, std::shared_ptr<Control> control);

    std::shared_ptr<Control> m_control;
    std::thread m_thread;
    bool m_keepAlive = false;
};

} // namespace Tamv6m2p4i30t0
