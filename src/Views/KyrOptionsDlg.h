// The plug-in's options dialog (template IDD_OPTIONS): a modeless window
// titled "Options" with a tab control (IDC_OPTIONS) whose pages edit the
// plug-in's options directly: "Default Scan Options" (KyrOptionsSequenceDlg),
// "Capture" (KyrOptionsRecordDlg), "Process" (KyrOptionsProcessDlg) and, only
// when "ShowDeveloperOptions" is true as the dialog is made, "Developer"
// (KyrOptionsAllDlg). There is no OK or Cancel: every change is written at
// once, and closing the window (the close box, Cancel or Escape) saves all
// options to the registry ("Kyr:SaveOptions") and hides it; the next showing
// brings back the same window with the tab last selected. A recording that
// starts closes it (closeOptionsDialog).
// Threads: the user-interface thread.
#pragma once

#include "src/Commands/KyrOptionsPage.h"

#include "TamLib/DlgBase.h"

#include <memory>
#include <vector>

class KyrOptionsDlg : public Tamv6m2p4i30t0::DlgBase {
public:
    static constexpr int IDC_OPTIONS = 37250;

    explicit KyrOptionsDlg(Tamv6m2p4i30t0::ViewWindow* parent = nullptr);
    ~KyrOptionsDlg() override;

    // Shows the window (making it the first time) with the selected tab's page.
    bool showWindow(int command) override;
    // Shows page `index` at the display rectangle and hides the others (nothing for an index out of range).
    void showPage(int index);
    // WM_CLOSE: the options saved, the window hidden.
    void OnClose();
    void OnCancel() override { OnClose(); }
    // Destroys the window and its pages without saving (the command's end).
    void destroy();

    int pageCount() const { return static_cast<int>(m_pages.size()); }
    KyrOptionsPage* page(int index) const;
    Tamv6m2p4i30t0::WindowRect displayRect() const { return m_display; }

protected:
    bool OnInitDialog() override;
    void onCommand(int id, int code) override;

private:
    Tamv6m2p4i30t0::WindowRect m_display;
    std::vector<std::unique_ptr<KyrOptionsPage>> m_pages;
};
