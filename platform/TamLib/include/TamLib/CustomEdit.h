// The host's edit control class for dialog fields: an input mode that
// filters what the user types, a maximum length, a read-only state and the
// numeric limits a number field shows, bound to an edit control of a
// dialog's window (DialogWindow.h). Typing through a dialog (DialogFrame::
// type) goes through the same filter.
//
// Input modes: 0 any text; 1 a name (no \ / : * ? " < > |); 2 the base
// name of numbered scans (as a name); 3 a decimal number (digits, one point,
// a leading minus); 4 digits only. Characters a mode does not take are left
// out; the limits are not enforced while typing (the dialog checks them).
// Threads: the user-interface thread.
#pragma once

#include "TamLib/DialogWindow.h"

namespace Tamv6m2p4i30t0 {

class CCustomEdit {
public:
    static constexpr std::uint32_t kBackground = 0xFFFFFF;  // the field's background brush

    virtual ~CCustomEdit() = default;

    // Binds the edit `id` of `window`; the settings below act on it.
    void attach(DialogWindow* window, int id);
    Control* control() const;
    DialogWindow* window() const { return m_window; }
    int id() const { return m_id; }

    void setMode(int mode);
    void setReadOnly(bool readOnly);
    void setMaxChars(int count);
    void setNumericLimits(double minimum, double maximum);
    Vek_1_1::String text() const;
    void setText(const Vek_1_1::String& text);
    void setSel(int start, int end);
    std::pair<int, int> getSel() const;

    // `text` as an edit of `mode` and `maxChars` (0: no limit) takes it.
    static Vek_1_1::String filter(int mode, int maxChars, const Vek_1_1::String& text);

private:
    DialogWindow* m_window = nullptr;
    int m_id = 0;
};

} // namespace Tamv6m2p4i30t0
