// The "Developer" page of the options dialog (template IDD_OPTIONS_ALL):
// every option of the plug-in's container of the classes bool, int,
// unsigned int, double and string as a row (name, value, type), in container
// order, then a "New Option" row and an empty row. Values are edited in
// place; the name of an existing option and the type column never are. A
// value edit writes the option at once; two edits of an extra row (its name
// and its value, in either order) create a named option of the type its
// value suggests: true/on/yes or false/off/no a bool, a number with "." a
// double (read up to the first character that does not fit), else a leading
// integer an int, else a string without blanks at either end.
//
// A value for an existing option must be one of its type: "true", "on",
// "yes" or "1" (any case) make a bool true, "false", "off", "no" or "0"
// false; numbers are read whole and must fit the type and the option's
// range. Anything else is refused with a message and the option keeps its
// value. Options that start programs or automate the host
// ("inputReplayFromFile", "processExit", "DevconProg", "DevconParams") are
// not listed and cannot be created here.
//
// Sorting by a header click keeps the options above the "New Option" row;
// each refill restores the scroll position and the sort of the last edit.
// The page exists only with "ShowDeveloperOptions" (KyrOptionsDlg).
// Threads: the user-interface thread.
#pragma once

#include "src/Commands/KyrOptionsPage.h"
#include "src/Views/ReportCtrl.h"

class KyrOptionsAllDlg : public KyrOptionsPage {
public:
    static constexpr const wchar_t* kTemplate = L"IDD_OPTIONS_ALL";
    static constexpr int IDC_OPTIONS_LIST = 37240;
    static constexpr const wchar_t* kNewOption = L"New Option";

    KyrOptionsAllDlg();

    bool create() override;
    // Refills the list (fillList).
    void updateControls() override { fillList(); }
    void fillList();
    CReportCtrl& list() { return m_list; }

    // RCM_BEGINEDIT: 0 allows the edit of (row, column), 1 refuses it.
    int OnBeginEdit(int row, int column);
    // RCM_EDITCOMMITTED: writes or creates the option of the row; 1.
    int OnEditCommitted(int row, int column);

    // Whether an option may be listed and set on this page.
    static bool isListed(const Vek_1_1::String& name);

protected:
    bool OnInitDialog() override;

private:
    CReportCtrl m_list;
    int m_topRow = 0;
    int m_sortColumn = -1;
    int m_sortAscending = 1;
};
