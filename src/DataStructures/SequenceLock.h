// A re-entrant lock that counts how deep it is entered (raised after
// entering, lowered before leaving).
#pragma once

#include <atomic>
#include <mutex>

namespace Tamv6m2p4i30t0 {

class SequenceLock {
public:
    void enter()
    {
        m_mutex.lock();
        m_depth.fetch_add(1, std::memory_order_relaxed);
    }
    void leave()
    {
        m_depth.fetch_sub(1, std::memory_order_relaxed);
        m_mutex.unlock();
    }
    int depth() const { return m_depth.load(std::memory_order_relaxed); }

    // Scope of one entry.
    class Scope {
    public:
        explicit Scope(SequenceLock& lock) : m_lock(lock) { m_lock.enter(); }
        ~Scope() { m_lock.leave(); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        SequenceLock& m_lock;
    };

private:
    std::recursive_mutex m_mutex;
    std::atomic<int> m_depth{0};
};

} // namespace Tamv6m2p4i30t0
