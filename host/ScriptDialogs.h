// What a script does to a dialog or property page, as a user's hands would:
// the control it names (by id, or by label text), a value given to it and
// the actions on an open modeless dialog or page.
//
// A control is named by its id (digits only) or by its label text: the text
// of a button or check box, else the static text standing right before it
// (an edit's, a combo box's, a slider's or a list's label). Texts compare
// without '&' mnemonics, a trailing ':' and case.
// Threads: the user-interface thread.
#pragma once

#include "TamLib/DlgBase.h"
#include "TamLib/PropBase.h"

#include <string>
#include <vector>

namespace KyrHost {

// Null, with the reason in `why`, when the window has no such control.
Tamv6m2p4i30t0::Control* findControl(Tamv6m2p4i30t0::DialogWindow& window, const std::string& name, std::string& why);

// Gives `control` the value as the user would: typed into an edit, "on" or
// "off" for a check box (a click when it differs), an item (its text or
// index) chosen in a combo box, a position for a slider. False with `why`.
bool setControlValue(Tamv6m2p4i30t0::DialogFrame& frame, Tamv6m2p4i30t0::Control& control, const std::string& value,
                     std::string& why);

// An open modeless dialog of the class, or a page of that class in the sheet
// of an open dialog; the newest when several are open.
struct OpenDialogFrame {
    Tamv6m2p4i30t0::DialogFrame* frame = nullptr;
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::DlgBase> dialog;  // the dialog, or the page's dialog
    Tamv6m2p4i30t0::PropBase* page = nullptr;           // set for a page
};
OpenDialogFrame findOpenDialog(const std::string& className);

// The names of the open dialogs and pages, for a message that names none.
std::vector<std::string> openDialogNames();

// Runs one action of the dialog verb (`action` and its arguments as the line
// gives them) on an open frame; false with `why`.
bool actOnDialog(const OpenDialogFrame& open, const std::string& action, const std::vector<std::string>& args,
                 std::string& why);

// The dialog verb's actions and their argument counts (checked before anything runs).
struct DialogActionForm {
    const char* action;
    int arguments;
    const char* usage;
};
const std::vector<DialogActionForm>& dialogActionForms();

} // namespace KyrHost
