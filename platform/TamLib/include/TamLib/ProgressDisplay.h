// The host's main window as the overlay controls of the progress channel see
// it. The plug-in's controls create, show, hide and destroy their overlay
// windows and draw into them through this seam, always on the user-interface
// thread; the host program renders them (a terminal progress line and status
// lines) and may record them.
#pragma once

#include "VekBase/String.h"

namespace Tamv6m2p4i30t0 {

// One overlay window to create.
struct OverlayWindowInfo {
    enum class Kind { ProgressDisplay, CommandButton };
    Kind kind = Kind::ProgressDisplay;
    Vek_1_1::String command;   // the button's command token
    unsigned bitmapId = 0;     // the button's picture
    unsigned placement = 12;   // where over the main window (12 centre, 72 left, 136 right)
    int opacity = 200;         // 0 to 255
    Vek_1_1::String font;      // a progress display's bold text face
    int fontPoints = 12;
};

// What a progress display shows after a message.
struct ProgressPicture {
    enum class Kind { Nothing, Ring, Icon };
    enum class Bubble { None, Info, Warning, Error };  // white on blue-green, orange on white, red on white

    Kind kind = Kind::Nothing;
    // Ring: the filled sector between two angles, radians clockwise from twelve o'clock.
    int current = 0;
    int total = 100;
    bool spinning = false;  // an indefinite ring: a wedge of a sixth turning
    double startAngle = 0.0;
    double endAngle = 0.0;
    Vek_1_1::String icon;  // Icon: the bitmap resource name
    Vek_1_1::String text;  // the bubble's text (drawn only with two characters or more)
    Bubble bubble = Bubble::None;
};

class ProgressDisplay {
public:
    virtual ~ProgressDisplay() = default;

    // A new overlay window; 0 when none can be made.
    virtual int createOverlay(const OverlayWindowInfo& info) = 0;
    virtual void destroyOverlay(int window) = 0;
    virtual void showOverlay(int window, bool visible) = 0;
    // A progress display redraws itself.
    virtual void drawProgress(int window, const ProgressPicture& picture) = 0;
    // A command button shows another picture.
    virtual void setButtonPicture(int window, const Vek_1_1::String& bitmapName) = 0;
    // The system sound of `type`.
    virtual void beep(unsigned type) { (void)type; }

    // The display the host installed (its main window); null when it shows none.
    static ProgressDisplay* current() noexcept;
    static void setCurrent(ProgressDisplay* display) noexcept;
};

} // namespace Tamv6m2p4i30t0
