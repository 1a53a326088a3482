/*
 * Counts constructed minus destroyed blockers in one atomic, so blocks nest and isBlocked() holds
 * until the last ends.
 */
#include "TamLib/AutoSaveBlocker.h"

#include <atomic>

namespace Tamv6m2p4i30t0 {

namespace {
std::atomic<int> g_blockers{0};
} // namespace

AutoSaveBlocker::AutoSaveBlocker() { g_blockers.fetch_add(1); }
AutoSaveBlocker::~AutoSaveBlocker() { g_blockers.fetch_sub(1); }
bool AutoSaveBlocker::isBlocked() { return g_blockers.load() > 0; }

} // namespace Tamv6m2p4i30t0
