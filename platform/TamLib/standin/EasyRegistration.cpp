/*
 * Keeps one process-wide flag, off at start and atomic, so threads can read and set it without a
 * lock.
 */
#include "TamLib/EasyRegistration.h"

#include <atomic>

namespace Tamv6m2p4i30t0 {

namespace {
std::atomic<bool> g_active{false};
}

bool EasyRegistration::isEasyRegActivated() { return g_active.load(); }

void EasyRegistration::setEasyRegActivated(bool active) { g_active.store(active); }

} // namespace Tamv6m2p4i30t0
