/*
 * Holds the process-wide current ProgressDisplay in an atomic pointer, which starts as null and
 * does not own the display.
 */
#include "TamLib/ProgressDisplay.h"

#include <atomic>

namespace Tamv6m2p4i30t0 {

namespace {
std::atomic<ProgressDisplay*> g_display{nullptr};
}

ProgressDisplay* ProgressDisplay::current() noexcept
{
    return g_display.load(std::memory_order_acquire);
}

void ProgressDisplay::setCurrent(ProgressDisplay* display) noexcept
{
    g_display.store(display, std::memory_order_release);
}

} // namespace Tamv6m2p4i30t0
