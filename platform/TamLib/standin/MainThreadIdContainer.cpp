#include "TamLib/MainThreadIdContainer.h"

#include <atomic>

namespace Tamv6m2p4i30t0 {

namespace {
// Dynamic initialisation runs on the thread that loads the library.
std::atomic<std::thread::id> g_mainThreadId{std::this_thread::get_id()};
} // namespace

std::thread::id MainThreadIdContainer::mainThreadID() noexcept
{
    return g_mainThreadId.load(std::memory_order_acquire);
}

void MainThreadIdContainer::setMainThreadID(std::thread::id id) noexcept
{
    g_mainThreadId.store(id, std::memory_order_release);
}

} // namespace Tamv6m2p4i30t0
