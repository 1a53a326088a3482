// OpenCV work that may throw on degenerate input (point sets without a
// solution, pyramids padded for a smaller window, images of an unexpected
// type). The tracking routines promise result codes, never exceptions, and
// run on worker threads where nothing may escape: such work runs inside
// guardedCall, and a throw becomes a failed stage with one log line.
#pragma once

#include <exception>

namespace Tamv6m2p4i30t0 {

// Logs "<stage> failed: <what>" at level 1 (failures).
void logStageFailure(const char* stage, const char* what);

// Runs `work`; true when it returned, false (logged, naming `stage`) when it threw.
template <class Work>
bool guardedCall(const char* stage, Work&& work)
{
    try {
        work();
        return true;
    } catch (const std::exception& e) {
        logStageFailure(stage, e.what());
    } catch (...) {
        logStageFailure(stage, "unknown exception");
    }
    return false;
}

} // namespace Tamv6m2p4i30t0
