// Where the framework's threads report work that failed.
#pragma once

#include <exception>

namespace Tamv6m2p4i30t0 {

// Writes one failure line (level 1) to the host log.
void reportThreadFailure(const wchar_t* where, const char* what);

// Runs `work`; an exception it throws is reported and goes no further, so a
// failing functor never ends the thread that runs it.
template <class Work>
void runReportingFailures(const wchar_t* where, Work&& work) noexcept
{
    try {
        work();
    } catch (const std::exception& e) {
        reportThreadFailure(where, e.what());
    } catch (...) {
        reportThreadFailure(where, "unknown exception");
    }
}

} // namespace Tamv6m2p4i30t0
