// The device memory viewer: a modeless dialog (template IDD_EEPROM_VIEWER,
// caption "EEPROM Viewer") listing the named entries of the scanner's device
// memory, one row per entry in table-of-contents order with its name, its
// size ("%d"; negative when it cannot be had) and, for four known entries, a
// decoded value ("---" for the others):
//
//   "TarqCT", "UserCT"  calibration times (signed 64-bit seconds at byte 0):
//                       below 1 "invalid time", else the local time in the
//                       asctime form (empty when it has none)
//   "ColGains"          "r %d g %d b %d", the bytes 0 to 2 as signed 8-bit numbers
//   "WlTSetPt"          "temp %.2f scale %.8f", two 32-bit floats at bytes 0 and 4
//
// Entry names are matched without regard to case (the scanner writes the
// factory time as "TARQCT"). Each entry is read as its first 32 bytes into
// a zeroed buffer. The dialog reads the memory anew at every refresh (its
// creation, "Update", setCapture) and never writes to it. "Cancel" hides the
// window; the next showing brings back the same window.
//
// "KyrCmd:EepromViewer" opens it: enabled with the scanner's capture open and
// the calibration-management busy flag clear; it makes the dialog once, hands
// it the open capture and shows it.
// Threads: the user-interface thread (the command hands off to it).
#pragma once

#include "src/Commands/KyrCmd.h"
#include "src/Views/ReportCtrl.h"

#include "TamLib/DlgBase.h"
#include "VekBase/SmartPtr.h"
#include "VekBase/String.h"

#include <cstddef>

class VgVideoCapture;

// The value column's text of entry `name` whose first bytes are `data`
// (zero-filled to 32 bytes).
Vek_1_1::String eepromValueText(const char* name, const unsigned char (&data)[32]);

class KyrEepromViewerDlg : public Tamv6m2p4i30t0::DlgBase {
public:
    static constexpr const wchar_t* kTemplate = L"IDD_EEPROM_VIEWER";
    static constexpr int kTemplateId = 2051;
    static constexpr int IDC_EEPROM_CONTENT = 37064;

    explicit KyrEepromViewerDlg(Tamv6m2p4i30t0::ViewWindow* parent = nullptr);
    ~KyrEepromViewerDlg() override;

    // Stores the capture (null allowed; not owned) and refreshes.
    void setCapture(VgVideoCapture* capture);
    // Without a capture, or when it is not the user-interface state's open
    // capture (closed or closing), the rows stay; otherwise they are replaced
    // by the device memory's entries (none when the device has no accessible
    // memory or is not the scanner), read under a use of the device.
    void refresh();
    CReportCtrl& list() { return m_list; }

    // "Cancel": hides the window.
    void OnCancel() override;

protected:
    bool OnInitDialog() override;
    void onCommand(int id, int code) override;

private:
    CReportCtrl m_list;
    VgVideoCapture* m_capture = nullptr;
};

class KyrCmdEepromViewer : public KyrCmdOnUIThread {
public:
    KyrCmdEepromViewer();
    ~KyrCmdEepromViewer() override;
    // The dialog made by the first execution; null before.
    KyrEepromViewerDlg* viewer() const { return m_viewer.get(); }
    // The user-interface state, the scanner's capture open, the busy flag clear.
    CommandState state(Tam::StateContext& context) override;

protected:
    int run(Tam::StateContext& context) override;

private:
    Vek_1_1::SmartPtr<KyrEepromViewerDlg> m_viewer;
};
