// A lock attempt that waits a while: `attempt` (a try_lock or a
// try_lock_shared) is repeated until it succeeds or `timeout` has passed.
//
// It stands for the timed mutexes' try_lock_for: those wait in
// pthread_mutex_clocklock, which the thread sanitizer does not intercept, so
// that a lock taken there looks absent to it and every access under the lock
// is reported. try_lock is seen. Any thread; true when the lock is held.
#pragma once

#include <chrono>
#include <thread>

namespace parallel {

template <class Attempt>
bool tryLockFor(const Attempt& attempt, std::chrono::duration<double> timeout)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout);
    for (;;) {
        if (attempt()) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

} // namespace parallel
