/*
 * Checks the lock in two ways: under load, where threads count themselves in and out of the
 * guarded section, and step by step with modes taken by hand.
 */
#include "src/Base/SpinRWLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Two plain words that a writer keeps equal; readers check them. Without
// mutual exclusion ThreadSanitizer reports the race, and readers can see
// the words differ.
struct Guarded {
    long a = 0;
    long b = 0;
};

} // namespace

TEST(SpinRWLock, ReadersAndWritersUnderStress)
{
    SpinRWLock lock;
    Guarded data;
    std::atomic<int> readersInside{0};
    std::atomic<bool> readerSawWriter{false};
    std::atomic<bool> torn{false};
    std::atomic<bool> writerInside{false};
    constexpr int kWriters = 2;
    constexpr int kReaders = 6;
    constexpr int kRounds = 20000;

    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                SpinRWLock::Guard guard(lock, SpinRWLock::Exclusive);
                // exchange() returns the old value, so a second writer inside is caught as well as
                // a reader.
                if (writerInside.exchange(true) || readersInside != 0) readerSawWriter = true;
                ++data.a;
                ++data.b;
                // Cleared while the lock is still held, so the next writer finds it false.
                writerInside = false;
            }
        });
    }
    for (int r = 0; r < kReaders; ++r) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                SpinRWLock::Guard guard(lock, SpinRWLock::Shared);
                ++readersInside;
                if (writerInside) readerSawWriter = true;
                if (data.a != data.b) torn = true;
                --readersInside;
            }
        });
    }
    for (auto& t : threads) t.join();

    EXPECT_FALSE(readerSawWriter);
    EXPECT_FALSE(torn);
    // 2 writers times 20000 rounds make 40000; a lost increment would leave less.
    EXPECT_EQ(data.a, long{kWriters} * kRounds);
    EXPECT_EQ(data.b, data.a);
}

TEST(SpinRWLock, ModesAndUnknownModes)
{
    SpinRWLock lock;
    // Taken without Guard, since both must be released before the join below, or the writer would
    // wait forever.
    lock.acquire(SpinRWLock::Shared);
    lock.acquire(SpinRWLock::Shared);  // readers share
    std::atomic<bool> writerIn{false};
    std::thread writer([&] {
        SpinRWLock::Guard guard(lock, SpinRWLock::Exclusive);
        writerIn = true;
    });
    // Gives the writer time to try. If it starts late, the check still holds.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(writerIn);  // waits for both readers
    lock.release(SpinRWLock::Shared);
    lock.release(SpinRWLock::Shared);
    writer.join();
    EXPECT_TRUE(writerIn);

    lock.acquire(7);  // unknown modes do nothing on either side
    lock.release(7);
    // Would hang here if a count were left over from the calls above.
    SpinRWLock::Guard exclusive(lock, SpinRWLock::Exclusive);
}
