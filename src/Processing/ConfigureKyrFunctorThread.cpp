/*
 * Switches OpenCL off and sets a thread-local flag, so isConfigured answers for the calling thread
 * only.
 */
#include "src/Processing/ConfigureKyrFunctorThread.h"

#include <opencv2/core/ocl.hpp>

namespace {
thread_local bool t_configured = false;
}

void ConfigureKyrFunctorThread::call()
{
    cv::ocl::setUseOpenCL(false);
    t_configured = true;
}

bool ConfigureKyrFunctorThread::isConfigured() { return t_configured; }
