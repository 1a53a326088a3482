/*
 * Checks that the parallel helpers visit every index once, keep to the thread limit and pass
 * exceptions on to the caller. The loop bodies may run on several threads, so they record what
 * they see under a mutex or in atomics. The results are read after the helper has returned, which
 * relies on no body still running by then. Where a test needs a certain thread count, a
 * tbb::global_control object sets it for as long as that object lives.
 */
#include "Parallel/ParallelRanges.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Range = std::pair<std::size_t, std::size_t>;

// The ranges of one call, in index order.
std::vector<Range> rangesOf(std::size_t n, std::size_t grain)
{
    std::mutex m;
    std::vector<Range> ranges;
    parallel::forEachRange(
        n,
        [&](std::size_t begin, std::size_t end) {
            // Bodies may run at the same time, and an unguarded emplace_back on the shared vector
            // would be a data race.
            const std::lock_guard lock(m);
            ranges.emplace_back(begin, end);
        },
        grain);
    // Ranges arrive in whatever order the threads finish them. Pairs compare by their first
    // member, so sorting puts them in order of begin.
    std::sort(ranges.begin(), ranges.end());
    return ranges;
}

} // namespace

TEST(ParallelRanges, RangesCoverEveryIndexOnceWhateverTheThreadCount)
{
    // The sizes sit around the edges: no index at all, fewer than a grain (5 of 10), exactly one
    // grain, one more than a grain (1025 of 1024), and counts that the grain does not divide
    // (100001 by 3).
    const struct {
        std::size_t n, grain;
    } cases[] = {{0, 1}, {1, 1}, {2, 1}, {7, 1}, {1000, 1}, {5, 10}, {1000, 1024}, {1024, 1024},
                 {1025, 1024}, {100000, 256}, {100001, 3}};
    for (const std::size_t threads : {std::size_t{1}, std::size_t{8}}) {
        const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "n " << c.n << ", grain " << c.grain << ", threads " << threads);
            const std::vector<Range> ranges = rangesOf(c.n, c.grain);
            // `next` is the first index not yet covered. For n = 7, the ranges 0-3 and 3-7 pass;
            // 0-3 and 4-7 leave a gap and 0-3 and 2-7 overlap, and both fail on begin. With n = 0
            // no range may appear, since an empty one fails begin < end.
            std::size_t next = 0;
            for (const auto& [begin, end] : ranges) {
                ASSERT_EQ(begin, next);
                ASSERT_LT(begin, end);
                next = end;
            }
            EXPECT_EQ(next, c.n);
            // A range no longer than the grain is never split.
            if (c.n > 0 && c.n <= c.grain) {
                EXPECT_EQ(ranges.size(), 1u);
            }
        }
    }
}

TEST(ParallelRanges, TheThreadLimitBoundsTheThreadsAndOneMeansTheCaller)
{
    for (const std::size_t threads : {std::size_t{1}, std::size_t{2}}) {
        const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
        std::mutex m;
        std::set<std::thread::id> seen;
        parallel::forEachIndex(
            64,
            [&](std::size_t) {
                const std::lock_guard lock(m);
                seen.insert(std::this_thread::get_id());
            },
            1);
        // This is an upper bound, because the scheduler is free to use fewer threads than allowed.
        EXPECT_LE(seen.size(), threads);
        if (threads == 1) {
            EXPECT_EQ(seen, std::set{std::this_thread::get_id()});
        }
    }
}

TEST(ParallelRanges, NestedLoopsVisitEveryPairOnce)
{
    constexpr std::size_t kOuter = 9, kInner = 37;
    // The counters start at zero, and the vector gets its full size here because atomics cannot be
    // moved. Pair (i, j) has slot i * 37 + j to itself, up to (8, 36) in slot 332 of 333.
    std::vector<std::atomic<int>> visits(kOuter * kInner);
    parallel::forEachIndex(
        kOuter,
        [&](std::size_t i) { parallel::forEachIndex(kInner, [&](std::size_t j) { ++visits[i * kInner + j]; }, 4); },
        1);
    for (std::size_t k = 0; k < visits.size(); ++k)
        ASSERT_EQ(visits[k].load(), 1) << k;
}

// A throwing call reaches the caller only after no call runs any more, so
// that nothing writes into the caller's data after it has left.
TEST(ParallelRanges, AnExceptionReachesTheCallerOnceNothingRuns)
{
    const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 8);
    std::atomic<int> running{0};
    auto body = [&](std::size_t i) {
        ++running;
        // The volatile variable keeps the compiler from dropping the loop, so that each call lasts
        // long enough to overlap with others.
        volatile double sink = 0;
        for (int k = 0; k < 2000; ++k)
            sink = sink + k;
        // The count goes down before the throw; otherwise the throwing call would itself keep
        // `running` above zero.
        --running;
        if (i == 500)
            throw std::runtime_error("index 500");
    };
    try {
        parallel::forEachIndex(1000, body, 1);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "index 500");
        EXPECT_EQ(running.load(), 0);
    }

    for (const bool throwFirst : {true, false}) {
        SCOPED_TRACE(throwFirst ? "first throws" : "second throws");
        auto thrower = [] { throw std::invalid_argument("refused"); };
        auto other = [] {};
        if (throwFirst)
            EXPECT_THROW(parallel::invokeBoth(thrower, other), std::invalid_argument);
        else
            EXPECT_THROW(parallel::invokeBoth(other, thrower), std::invalid_argument);
    }

    // Plain bools are enough: each is written by one callable and read after both have finished.
    bool first = false, second = false;
    parallel::invokeBoth([&] { first = true; }, [&] { second = true; });
    EXPECT_TRUE(first && second);
}

#if defined(KYR_PARALLEL_ON_THREADS)
// The thread build must run the ranges at the same time, or it would miss
// the races between them: every range waits here until all have started.
// TBB makes no such promise, so this holds for the thread build only.
TEST(ParallelRanges, TheThreadBuildRunsTheRangesAtTheSameTime)
{
    // There must be no more ranges than threads, since each one blocks its thread until all have
    // started. With 8 threads allowed this gives 4, and with 1 the test is skipped.
    const std::size_t pieces =
        std::min<std::size_t>(tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism), 4);
    if (pieces < 2)
        GTEST_SKIP() << "one core";
    std::mutex m;
    std::condition_variable cv;
    std::size_t started = 0;
    std::atomic<std::size_t> met{0};
    auto body = [&](std::size_t, std::size_t) {
        // wait_for releases the mutex while it waits, which lets the other ranges enter and raise
        // `started`.
        std::unique_lock lock(m);
        ++started;
        cv.notify_all();
        // Bounded only so that a serial run fails instead of hanging.
        if (cv.wait_for(lock, std::chrono::seconds(60), [&] { return started >= pieces; }))
            ++met;
    };
    parallel::forEachRange(pieces, body, 1);
    EXPECT_EQ(started, pieces);
    EXPECT_EQ(met.load(), pieces);

    std::size_t both = 0;
    auto meet = [&] {
        std::unique_lock lock(m);
        ++both;
        cv.notify_all();
        EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return both == 2; }));
    };
    parallel::invokeBoth(meet, meet);
}
#endif
