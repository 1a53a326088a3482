// The waits of a polling thread as steps that the test hands out: the thread
// blocks in each wait until the test lets it pass, and the simulated time of
// the waits is counted. So a test says "two polls with the button down"
// instead of sleeping and hoping the thread ran.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace KyrTestSupport {

class SteppedWaits {
public:
    // The polling thread's wait of `ms`: returns when the test hands out a
    // step (at once after release()).
    void wait(int ms)
    {
        std::unique_lock lock(m_mutex);
        m_elapsedMs += ms;
        ++m_entered;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_released || m_granted > 0; });
        if (!m_released) --m_granted;
        ++m_passed;
        m_changed.notify_all();
    }

    // Lets `n` waits end and returns once the thread sits in the wait after
    // them; false when that does not happen within a generous limit.
    bool step(int n = 1)
    {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, kLimit, [&] { return m_entered > m_passed; })) return false;
        const long target = m_passed + n;
        m_granted += n;
        m_changed.notify_all();
        return m_changed.wait_for(lock, kLimit, [&] { return m_passed >= target && m_entered > m_passed; });
    }

    // Every wait ends at once from now on (before the thread is stopped).
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

    long elapsedMs() const
    {
        std::lock_guard lock(m_mutex);
        return m_elapsedMs;
    }

private:
    static constexpr std::chrono::seconds kLimit{60};
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    long m_entered = 0; // waits begun
    long m_passed = 0;  // waits ended
    long m_granted = 0;
    long m_elapsedMs = 0;
    bool m_released = false;
};

} // namespace KyrTestSupport
