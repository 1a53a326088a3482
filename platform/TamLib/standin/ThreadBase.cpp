#include "TamLib/ThreadBase.h"

#include "ThreadReport.h"


namespace Tamv6m2p4i30t0 {

// State the thread shares with its object; it outlives the object when the
// object is destroyed on its own thread.
struct ThreadBase::Control {
    std::mutex mutex;
    std::condition_variable resumeSignal;
    std::thread::id id;
    bool resumed = false;
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
};

ThreadBase::ThreadBase() : m_control(std::make_shared<Control>()) {}

ThreadBase::~ThreadBase()
{
    joinThread();
}

bool ThreadBase::initThread(bool start)
{
    std::lock_guard lock(m_control->mutex);
    if (m_control->started.load()) {
        return false;
    }
    m_control->resumed = start;
    if (m_keepAlive) {
        addRef();  // released by the thread when `run` returns
    }
    m_control->started.store(true, std::memory_order_release);
    m_thread = std::thread(&ThreadBase::body, this, m_control);
    m_control->id = m_thread.get_id();
    return true;
}

void ThreadBase::resumeThread()
{
    {
        std::lock_guard lock(m_control->mutex);
        m_control->resumed = true;
    }
    m_control->resumeSignal.notify_all();
}

bool ThreadBase::isStarted() const noexcept
{
    return m_control->started.load(std::memory_order_acquire);
}

bool ThreadBase::isFinished() const noexcept
{
    return m_control->finished.load(std::memory_order_acquire);
}

std::thread::id ThreadBase::threadId() const
{
    std::lock_guard lock(m_control->mutex);
    return m_control->id;
}

void ThreadBase::joinThread()
{
    std::thread thread;
    {
        std::lock_guard lock(m_control->mutex);
        thread = std::move(m_thread);
    }
    if (!thread.joinable()) {
        return;
    }
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();  // the last reference went away on the thread itself
    } else {
        thread.join();
    }
}

void ThreadBase::body(ThreadBase* self, std::shared_ptr<Control> control)
{
    bool keepAlive = false;
    {
        std::unique_lock lock(control->mutex);
        control->resumeSignal.wait(lock, [&] { return control->resumed; });
        keepAlive = self->m_keepAlive;
    }
    runReportingFailures(L"thread", [&] { self->run(); });
    control->finished.store(true, std::memory_order_release);
    if (keepAlive) {
        self->release();  // the object cannot have gone while this reference was held
    }
}

} // namespace Tamv6m2p4i30t0
