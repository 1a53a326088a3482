// Data-parallel loops shared by the plug-in and the stand-ins.
//
// Normal builds run them on TBB's task pool. A ThreadSanitizer build runs
// them on std::threads instead: the system's TBB is not instrumented, so the
// sanitizer does not see how TBB hands a task to a worker and back, and it
// would report every access a loop body makes to the caller's data. The
// starts and joins of std::threads are seen, so only races between the
// bodies themselves are reported. The ranges still run at the same time, each
// on a thread of its own (at most four per call, fewer under a
// tbb::global_control limit), so that those races are found. The threads are
// started per call, not pooled, so nested loops need nothing more.
// KYR_PARALLEL_ON_THREADS tells such a build.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_THREAD__)
#define KYR_PARALLEL_ON_THREADS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KYR_PARALLEL_ON_THREADS 1
#endif
#endif

#if defined(KYR_PARALLEL_ON_THREADS)
#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

#include <tbb/global_control.h>
#else
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>
#include <tbb/parallel_sort.h>
#include <tbb/task_arena.h>
#endif

namespace parallel {

#if defined(KYR_PARALLEL_ON_THREADS)
namespace detail {

// Threads per call: TBB's current limit (tbb::global_control, which tests
// and benchmarks set), the machine's cores, and a small cap, since nested
// loops multiply the count.
inline std::size_t threadsPerCall()
{
    constexpr std::size_t kMaxThreads = 4;
    const std::size_t limit = tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::max<std::size_t>(1, std::min({limit, cores, kMaxThreads}));
}

// chunk(k) for every k in [0, chunks), each on its own thread but the first,
// which runs on the caller's; rethrows the first chunk's exception after all
// have ended.
template <class P>
void runChunks(std::size_t chunks, const P& chunk)
{
    std::vector<std::exception_ptr> errors(chunks);
    auto guarded = [&](std::size_t k) {
        try {
            chunk(k);
        } catch (...) {
            errors[k] = std::current_exception();
        }
    };
    {
        std::vector<std::jthread> threads; // joined when left, even if a start fails
        threads.reserve(chunks);
        for (std::size_t k = 1; k < chunks; ++k)
            threads.emplace_back(guarded, k);
        if (chunks > 0)
            guarded(0);
    }
    for (const std::exception_ptr& e : errors)
        if (e)
            std::rethrow_exception(e);
}

} // namespace detail
#endif

// Runs f(begin, end) on disjoint consecutive ranges that together cover
// [0, n), possibly at the same time and in no fixed order; a range is split
// only while it is longer than `grain`. Each call must write only its own
// slots. An exception a call throws reaches the caller once no call runs any
// more; calls not started by then may be left out.
template <class F>
void forEachRange(std::size_t n, const F& f, std::size_t grain = 1)
{
#if defined(KYR_PARALLEL_ON_THREADS)
    const std::size_t threads = detail::threadsPerCall();
    const std::size_t length = std::max({grain, std::size_t{1}, (n + threads - 1) / threads});
    detail::runChunks((n + length - 1) / length, [&](std::size_t k) {
        const std::size_t begin = k * length;
        f(begin, std::min(n, begin + length));
    });
#else
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, grain),
                      [&f](const tbb::blocked_range<std::size_t>& r) { f(r.begin(), r.end()); });
#endif
}

// Runs f(i) for every i in [0, n), as forEachRange does.
template <class F>
void forEachIndex(std::size_t n, const F& f, std::size_t grain = 1)
{
    forEachRange(
        n,
        [&f](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i != end; ++i)
                f(i);
        },
        grain);
}

// Runs f() and g(), possibly at the same time; an exception of either
// reaches the caller once neither runs any more.
template <class F, class G>
void invokeBoth(const F& f, const G& g)
{
#if defined(KYR_PARALLEL_ON_THREADS)
    detail::runChunks(2, [&](std::size_t k) {
        if (k == 0)
            f();
        else
            g();
    });
#else
    tbb::parallel_invoke(f, g);
#endif
}

// Runs f() so that the thread waits for no other range of an enclosing loop
// while f's own parallel work runs (a range that holds per-thread scratch
// must not be interrupted by another range on the same thread). The thread
// build's loops never share a thread between ranges.
template <class F>
void isolate(const F& f)
{
#if defined(KYR_PARALLEL_ON_THREADS)
    f();
#else
    tbb::this_task_arena::isolate(f);
#endif
}

// Sorts [begin, end) by `less`, possibly on several threads (serially in the
// thread build: a parallel sort of its own would be no more than a plain one).
template <class It, class Less>
void sort(It begin, It end, const Less& less)
{
#if defined(KYR_PARALLEL_ON_THREADS)
    std::sort(begin, end, less);
#else
    tbb::parallel_sort(begin, end, less);
#endif
}

} // namespace parallel
