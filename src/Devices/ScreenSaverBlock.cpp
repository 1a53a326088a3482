/*
 * Keeps the setting and a count of living guards in process-wide atomics. The display is required
 * while the count is above zero. Nested guards must end in reverse order to bring back the first
 * setting.
 */
#include "src/Devices/ScreenSaverBlock.h"

#include <atomic>

namespace {
std::atomic<std::int32_t> g_screenSaverActive{1};
std::atomic<int> g_displayRequests{0};
} // namespace

ScreenSaverBlock::ScreenSaverBlock() : m_saved(g_screenSaverActive.load())
{
    g_screenSaverActive.store(1);
    ++g_displayRequests;
}

ScreenSaverBlock::~ScreenSaverBlock()
{
    --g_displayRequests;
    g_screenSaverActive.store(m_saved);
}

std::int32_t ScreenSaverBlock::screenSaverActive() { return g_screenSaverActive.load(); }
void ScreenSaverBlock::setScreenSaverActive(std::int32_t active) { g_screenSaverActive.store(active); }
bool ScreenSaverBlock::displayRequired() { return g_displayRequests.load() > 0; }
