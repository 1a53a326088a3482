// The thread build keeps OpenCV's own parallel regions serial: its workers run
// on the system's TBB (or its own pool), whose hand-offs the sanitizer cannot
// see, so every access its bodies make to the caller's data would be reported.
// The project's own loops still run on threads of their own
// (ParallelRanges.h), so their races are found.
#include "Parallel/ParallelRanges.h"

#if defined(KYR_PARALLEL_ON_THREADS)
#include <opencv2/core/utility.hpp>

namespace {
[[maybe_unused]] const bool g_openCvSerial = (cv::setNumThreads(0), true);
} // namespace
#endif
