// Keeps the display on for the life of the scope (recording, calibration) and
// restores the screen-saver setting found at construction afterwards. This
// platform has no system screen saver to switch: the setting is kept in the
// process, so the guard's save and restore still hold.
#pragma once

#include <cstdint>

class ScreenSaverBlock {
public:
    ScreenSaverBlock();
    virtual ~ScreenSaverBlock();
    ScreenSaverBlock(const ScreenSaverBlock&) = delete;
    ScreenSaverBlock& operator=(const ScreenSaverBlock&) = delete;

    // The process's screen-saver-active setting and whether the display is held on.
    static std::int32_t screenSaverActive();
    static void setScreenSaverActive(std::int32_t active);
    static bool displayRequired();

private:
    std::int32_t m_saved;
};
