// Data-parallel loop over point indices on the task pool.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace Kyr::Tools {

// Runs f(begin, end) on consecutive ranges covering [0, n), each of at least
// `grain` indices (but the last); each call must write only its own slots.
template <class F>
void forEachRange(std::size_t n, const F& f, std::size_t grain = 1024)
{
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, grain),
                      [&f](const tbb::blocked_range<std::size_t>& r) { f(r.begin(), r.end()); });
}

// Runs f(i) for every i in [0, n), at least `grain` indices per task; each
// call must write only its own slots.
template <class F>
void forEachIndex(std::size_t n, const F& f, std::size_t grain = 1024)
{
    forEachRange(
        n,
        [&f](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i != end; ++i)
                f(i);
        },
        grain);
}

// out[i] for every in[i] through a call that maps a whole vector (such as a
// sensor's projection or undistortion), run on consecutive chunks in parallel;
// the call must give one output per input.
template <class In, class Out, class F>
void mapInChunks(const std::vector<In>& in, std::vector<Out>& out, const F& f, std::size_t grain = 1024)
{
    out.resize(in.size());
    forEachRange(
        in.size(),
        [&](std::size_t begin, std::size_t end) {
            const std::vector<In> chunk(in.begin() + static_cast<std::ptrdiff_t>(begin),
                                        in.begin() + static_cast<std::ptrdiff_t>(end));
            std::vector<Out> mapped;
            f(chunk, mapped);
            std::copy(mapped.begin(), mapped.end(), out.begin() + static_cast<std::ptrdiff_t>(begin));
        },
        grain);
}

} // namespace Kyr::Tools
