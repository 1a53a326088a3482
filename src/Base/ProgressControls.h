// The overlay controls of the progress channel: a progress display (ring,
// icon and text bubble) and a command button. Their windows live in the
// host's main window (Tam::ProgressDisplay); creation, destruction, showing,
// hiding and message handling happen on the user-interface thread. Texts
// reach them as posted messages: post() may be called from any thread and
// never waits for the user-interface thread.
#pragma once

#include "TamLib/ProgressDisplay.h"
#include "VekBase/SmartPtr.h"
#include "VekBase/String.h"

#include <atomic>

namespace Tam = Tamv6m2p4i30t0;

// One overlay control to create: {command token, bitmap id, placement, opacity}.
struct ProgressControlDesc {
    Vek_1_1::String command;  // empty for a progress display
    unsigned bitmapId = 0;
    unsigned placement = 12;
    int opacity = -1;  // -1: the default 200
};

class ProgressControl : public Vek_1_1::RefCounted {
public:
    static constexpr int kDefaultOpacity = 200;

    explicit ProgressControl(const ProgressControlDesc& desc) : m_desc(desc) {}

    // User-interface thread: creates the window in `mainWindow`; false when it cannot.
    bool create(Tam::ProgressDisplay& mainWindow);
    void destroy();
    void show(bool visible);
    bool hasWindow() const { return m_window.load() != 0; }
    const ProgressControlDesc& description() const { return m_desc; }

    // Any thread: hands the text to the control's window (the channel's window
    // message). A control without a window receives nothing.
    void post(const Vek_1_1::String& text);
    // User-interface thread: the posted text arrives.
    void receive(const Vek_1_1::String& text);

protected:
    virtual Tam::OverlayWindowInfo windowInfo() const = 0;
    virtual void onMessage(const Vek_1_1::String& text) = 0;
    Tam::ProgressDisplay* mainWindow() const { return m_main; }
    int window() const { return m_window.load(); }

private:
    ProgressControlDesc m_desc;
    Tam::ProgressDisplay* m_main = nullptr;
    std::atomic<int> m_window{0};
};

// The progress display: draws by the prefix of the last text it received.
class CProgressControl : public ProgressControl {
public:
    using ProgressControl::ProgressControl;

    // The picture of `text` after it arrived (advances the ring counter).
    Tam::ProgressPicture redraw(const Vek_1_1::String& text);

protected:
    Tam::OverlayWindowInfo windowInfo() const override;
    void onMessage(const Vek_1_1::String& text) override;

private:
    int m_counter = 0;
};

// A command button: executes its command when clicked; "cmd:icon TOKEN PICTURE"
// with its own token changes its picture.
class CCmdControl : public ProgressControl {
public:
    using ProgressControl::ProgressControl;

    // The command's result; NotAvailable when the token has no command.
    int click();

protected:
    Tam::OverlayWindowInfo windowInfo() const override;
    void onMessage(const Vek_1_1::String& text) override;
};
