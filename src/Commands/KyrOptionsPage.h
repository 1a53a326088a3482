// What the pages of the options dialog share: a child dialog made from its
// template in the plug-in's resources, refilled from the options whenever it
// is shown (the pages keep no option values of their own).
// Threads: the user-interface thread.
#pragma once

#include "TamLib/DlgBase.h"

// The options dialog's template name (also the class name it is shown under).
constexpr const wchar_t* kOptionsDialogTemplate = L"IDD_OPTIONS";
// Closes the options dialog when it is shown (as its close box would, which
// saves the options); the recording command does so when a recording starts.
void closeOptionsDialog();

class KyrOptionsPage : public Tamv6m2p4i30t0::DialogFrame {
public:
    // Makes the window from the page's template (registered when the
    // library loads); false without it. A window that exists is kept.
    virtual bool create() = 0;
    // Refills the controls from the options (nothing without a window or options).
    virtual void updateControls() = 0;
    // Shows or hides the window; showing refills it first.
    void showWindow(bool show)
    {
        if (!window()) return;
        if (show) updateControls();
        window()->setVisible(show);
    }
    void enableWindow(bool enable)
    {
        if (window()) window()->setEnabled(enable);
    }
};
