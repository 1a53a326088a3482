// A small spinning read/write lock: a gate word and a reader count, both 0
// when free. Readers pass the gate briefly to register; a writer holds the
// gate and waits for the readers inside to leave. Not re-entrant and not
// fair; meant for short holds only.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

class SpinRWLock {
public:
    enum Mode : int { Shared = 0, Exclusive = 1 };

    SpinRWLock() noexcept = default;
    SpinRWLock(const SpinRWLock&) = delete;
    SpinRWLock& operator=(const SpinRWLock&) = delete;

    void acquire(int mode) noexcept
    {
        if (mode == Shared) {
            takeGate();
            m_readers.fetch_add(1, std::memory_order_acquire);
            m_gate.store(0, std::memory_order_release);
        } else if (mode == Exclusive) {
            takeGate();
            while (m_readers.load(std::memory_order_acquire) != 0) {
                std::this_thread::yield();
            }
        }
    }

    void release(int mode) noexcept
    {
        if (mode == Shared) {
            m_readers.fetch_sub(1, std::memory_order_release);
        } else if (mode == Exclusive) {
            m_gate.store(0, std::memory_order_release);
        }
    }

    // Scope guard: takes the lock in `mode`, releases it in the same mode.
    class Guard {
    public:
        Guard(SpinRWLock& lock, int mode) noexcept : m_lock(&lock), m_mode(mode) { m_lock->acquire(m_mode); }
        ~Guard() { m_lock->release(m_mode); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        SpinRWLock* m_lock;
        int m_mode;
    };

private:
    void takeGate() noexcept
    {
        while (m_gate.exchange(1, std::memory_order_acquire) == 1) {
            std::this_thread::yield();
        }
    }

    std::atomic<std::uint32_t> m_gate{0};
    std::atomic<std::uint32_t> m_readers{0};
};
