/*
 * Keeps the mutex held in the loop of run except while the pass executes, so other threads can
 * wake, query or stop the thread during a pass. One condition variable serves both directions: the
 * loop waits on it for work, and waitForFinish waits on it for the loop to go to sleep.
 */
#include "src/Devices/VgDeviceThread.h"

#include "src/Base/VgLogging.h"

#include <exception>

VgDeviceThread::VgDeviceThread(std::string name, Pass pass) : m_name(std::move(name)), m_pass(std::move(pass)) {}

VgDeviceThread::~VgDeviceThread()
{
    terminateThread();
}

void VgDeviceThread::initThread(bool start)
{
    std::lock_guard lock(m_mutex);
    if (m_thread.joinable() || m_stopping)
        return;
    m_awake = start;
    m_thread = std::thread(&VgDeviceThread::run, this);
}

void VgDeviceThread::activate()
{
    {
        std::lock_guard lock(m_mutex);
        m_sleepRequested.store(false);
        m_awake = true;
        ++m_activations;
    }
    m_changed.notify_all();
}

void VgDeviceThread::setToSleep(bool sleep)
{
    m_sleepRequested.store(sleep);
}

void VgDeviceThread::waitForFinish()
{
    // A pass waiting for its own end would block forever, because m_awake stays true while it
    // runs.
    if (isCurrentThread())
        return;
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return !m_awake || m_stopping || !m_thread.joinable(); });
}

bool VgDeviceThread::isAwake() const
{
    std::lock_guard lock(m_mutex);
    return m_awake && !m_stopping;
}

void VgDeviceThread::terminateThread()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_sleepRequested.store(true);
    }
    m_changed.notify_all();
    // A pass may stop its own thread; a thread cannot join itself, so the loop just ends after
    // that pass.
    if (m_thread.joinable() && !isCurrentThread())
        m_thread.join();
}

void VgDeviceThread::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return m_awake || m_stopping; });
        if (m_stopping)
            break;
        // With a count of 4 here, an activate during the pass makes it 5; a pass that then returns
        // false is still followed by another.
        const unsigned long seen = m_activations;
        lock.unlock();
        bool again = false;
        try {
            // An exception leaves `again` false, so a failing pass puts the thread to sleep
            // instead of being retried at once.
            again = !m_sleepRequested.load() && m_pass();
        } catch (const std::exception& e) {
            KYR_LOG(1, L"Thread %hs: %hs", m_name.c_str(), e.what());
        }
        lock.lock();
        if (!again || m_sleepRequested.load()) {
            // An activation that came during the pass keeps the thread awake.
            m_awake = m_activations != seen && !m_sleepRequested.load();
            m_changed.notify_all();
        }
    }
    m_awake = false;
    m_changed.notify_all();
}
