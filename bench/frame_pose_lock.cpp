// Pose reads of a frame under its spin read/write lock, with 4-8 reader
// threads and one writer, side by side with std::shared_mutex.
#include "src/Base/SpinRWLock.h"
#include "src/DataStructures/FramePose.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <thread>

using namespace Tamv6m2p4i30t0;

namespace {

struct SpinPose {
    SpinRWLock lock;
    FramePose::Matrix4 m = FramePose::Matrix4::Identity();
    FramePose::Vector3 read()
    {
        // The guard lives until the returned vector has been built, so the matrix cannot change
        // while its position is taken out.
        SpinRWLock::Guard g(lock, SpinRWLock::Shared);
        return FramePose::position(m);
    }
    void write(double x)
    {
        // Exclusive because the new matrix is made from the old one and then stored whole; a
        // reader let in meanwhile could see a half-written matrix.
        SpinRWLock::Guard g(lock, SpinRWLock::Exclusive);
        m = FramePose::withPosition(m, FramePose::Vector3(x, 0, 0));
    }
};

// Has the same read and write(double) as SpinPose, so that the one benchmark template runs both
// and only the lock differs.
struct SharedMutexPose {
    std::shared_mutex lock;
    FramePose::Matrix4 m = FramePose::Matrix4::Identity();
    FramePose::Vector3 read()
    {
        std::shared_lock g(lock);
        return FramePose::position(m);
    }
    void write(double x)
    {
        std::unique_lock g(lock);
        m = FramePose::withPosition(m, FramePose::Vector3(x, 0, 0));
    }
};

// Static because each benchmark thread runs the function on its own stack and all must meet at one
// pose; each Pose type gets its own set.
template <class Pose>
struct Shared {
    static Pose pose;
    static std::atomic<bool> stop;
    static std::thread writer;
    static std::atomic<long> writes;
};
template <class Pose> Pose Shared<Pose>::pose;
template <class Pose> std::atomic<bool> Shared<Pose>::stop{false};
template <class Pose> std::thread Shared<Pose>::writer;
template <class Pose> std::atomic<long> Shared<Pose>::writes{0};

template <class Pose>
void BM_PoseReads(benchmark::State& state)
{
    using S = Shared<Pose>;
    if (state.thread_index() == 0) {
        // Must be cleared before the writer starts: the run before left it true, and the new
        // writer would end at once.
        S::stop = false;
        S::writes = 0;
        S::writer = std::thread([] {
            double x = 0.0;
            // Relaxed order is enough, as the flag guards no other data and the join below orders
            // the rest.
            while (!S::stop.load(std::memory_order_relaxed)) {
                S::pose.write(x += 1.0);
                S::writes.fetch_add(1, std::memory_order_relaxed);
                std::this_thread::yield();
            }
        });
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(S::pose.read());
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        S::stop = true;
        // Joined before the count is read, so it is final, and before the next run assigns a new
        // thread, which would terminate the program if this one were still joinable.
        S::writer.join();
        state.counters["writes"] = static_cast<double>(S::writes.load());
    }
}

} // namespace

// Runs with 4 and then 8 reading threads, the writer coming on top: 5 and 9 in all. Real time
// makes the rate one of wall-clock time.
BENCHMARK(BM_PoseReads<SpinPose>)->Name("PoseReads/SpinRWLock")->ThreadRange(4, 8)->UseRealTime();
BENCHMARK(BM_PoseReads<SharedMutexPose>)->Name("PoseReads/shared_mutex")->ThreadRange(4, 8)->UseRealTime();
