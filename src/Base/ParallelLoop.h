// Data-parallel loops over point indices on the task pool (see
// "Parallel/ParallelRanges.h" for what runs them in each build).
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "Parallel/ParallelRanges.h"

namespace Kyr::Tools {

// Runs f(begin, end) on disjoint consecutive ranges covering [0, n), possibly
// at the same time; a range is split only while it is longer than `grain`.
// Each call must write only its own slots.
template <class F>
void forEachRange(std::size_t n, const F& f, std::size_t grain = 1024)
{
    parallel::forEachRange(n, f, grain);
}

// Runs f(i) for every i in [0, n), split as forEachRange does; each call must
// write only its own slots.
template <class F>
void forEachIndex(std::size_t n, const F& f, std::size_t grain = 1024)
{
    parallel::forEachIndex(n, f, grain);
}

using parallel::invokeBoth;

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
