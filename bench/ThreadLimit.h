// The thread count of one benchmark row, for every pool a row may use: the
// project's parallel layer (TBB), OpenCV's and OpenMP's (Open3D). Restores
// the defaults when the row ends.
#pragma once

#include <cstddef>
#include <thread>

#include <omp.h>
#include <opencv2/core/utility.hpp>
#include <tbb/global_control.h>

namespace bench_threads {

class ThreadLimit {
public:
    explicit ThreadLimit(long threads)
        : m_limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads)),
          m_omp(omp_get_max_threads())
    {
        cv::setNumThreads(static_cast<int>(threads));
        omp_set_num_threads(static_cast<int>(threads));
    }
    ~ThreadLimit()
    {
        cv::setNumThreads(-1);
        omp_set_num_threads(m_omp);
    }
    ThreadLimit(const ThreadLimit&) = delete;
    ThreadLimit& operator=(const ThreadLimit&) = delete;

private:
    tbb::global_control m_limit;
    int m_omp;
};

// The rows' thread counts: one, and eight.
inline constexpr long kThreadCounts[] = {1, 8};

} // namespace bench_threads
