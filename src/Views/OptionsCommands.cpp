/*
 * Registers the template of the options dialog, builds its tabs from separate page windows and
 * opens it from a command. The command creates the dialog on its first run and keeps it; closing
 * saves the options and merely hides the window, so a later run shows the same pages again. The
 * tab control's items and m_pages are filled in step, so a tab's index is also its page's index,
 * and showPage relies on that. The command's destructor finally tears the dialog down through
 * destroy.
 */
#include "src/Views/OptionsCommands.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"
#include "src/Commands/KyrOptionsProcessDlg.h"
#include "src/Commands/KyrOptionsRecordDlg.h"
#include "src/Commands/KyrOptionsSequenceDlg.h"
#include "src/Views/KyrOptionsAllDlg.h"
#include "src/Views/KyrOptionsDlg.h"

#include "TamLib/ViewHost.h"

namespace Tam = Tamv6m2p4i30t0;
using Tam::ControlKind;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

constexpr int kOtherDialog = 100;
constexpr int kShow = 5;  // SW_SHOW
// The tab control's frame: the page area lies inside it by these pixels.
constexpr int kTabBorder = 4, kTabHeaderHeight = 21;

// The flag exists to run the lambda during static initialization, so the template is registered
// before a command can build the dialog that looks it up by name.
const bool g_templateAdded = [] {
    Tam::DialogTemplate t;
    t.name = String(kOptionsDialogTemplate);
    t.caption = String(L"Options");
    t.width = 337;
    t.height = 265;
    t.controls = {{KyrOptionsDlg::IDC_OPTIONS, ControlKind::TabControl, String(L""), 7, 7, 323, 250, 0}};
    Tam::DialogTemplates::add(&PluginServices::resourceModule(), std::move(t));
    return true;
}();

String text(unsigned id) { return String::loadFromResource(id, &PluginServices::resourceModule()); }

} // namespace

// --- KyrOptionsDlg ---------------------------------------------------------------

KyrOptionsDlg::KyrOptionsDlg(Tam::ViewWindow* parent)
    : DlgBase(nullptr, parent, String(kOptionsDialogTemplate), &PluginServices::resourceModule(), kOtherDialog)
{
}

KyrOptionsDlg::~KyrOptionsDlg() = default;

// An index outside the pages gives null, which includes the -1 used as the selection when there
// are no tabs.
KyrOptionsPage* KyrOptionsDlg::page(int index) const
{
    return index >= 0 && index < pageCount() ? m_pages[static_cast<std::size_t>(index)].get() : nullptr;
}

bool KyrOptionsDlg::OnInitDialog()
{
    DlgBase::OnInitDialog();
    Tam::Control* tabs = window()->control(IDC_OPTIONS);
    if (!tabs) return true;
    const SmartPtr<Options> options = PluginServices::opts();
    // The option is read while the tabs are built, so switching it afterwards adds or removes no
    // tab in this dialog.
    const bool developer = options && getOptionValue<bool>(*options, L"ShowDeveloperOptions");
    struct Tab {
        unsigned text;
        std::unique_ptr<KyrOptionsPage> page;
    };
    std::vector<Tab> made;
    made.push_back({53188, std::make_unique<KyrOptionsSequenceDlg>()});
    made.push_back({53134, std::make_unique<KyrOptionsRecordDlg>()});
    made.push_back({53135, std::make_unique<KyrOptionsProcessDlg>()});
    if (developer) made.push_back({53136, std::make_unique<KyrOptionsAllDlg>()});
    for (Tab& tab : made) {
        // A page that cannot be created gets no tab either, which keeps both lists aligned: if the
        // second of three fails, the third takes index 1.
        if (!tab.page->create()) continue;
        tab.page->window()->setVisible(false);
        tabs->items.push_back(text(tab.text));
        m_pages.push_back(std::move(tab.page));
    }
    // The tab control's client area, less its frame and the row of tabs.
    const Tam::WindowRect r = tabs->rect;
    // A tab control at {0, 0, 323, 250} leaves {4, 25, 319, 246} for the page, 315 wide and 221
    // high.
    m_display = {r.left + kTabBorder, r.top + kTabHeaderHeight + kTabBorder, r.right - kTabBorder,
                 r.bottom - kTabBorder};
    // Without pages the selection is -1, and showPage(0) then returns at its range check.
    tabs->selection = m_pages.empty() ? -1 : 0;
    showPage(0);
    return true;
}

void KyrOptionsDlg::showPage(int index)
{
    if (index < 0 || index >= pageCount()) return;
    for (int i = 0; i < pageCount(); ++i) {
        KyrOptionsPage& p = *m_pages[static_cast<std::size_t>(i)];
        if (i != index) {
            p.showWindow(false);
            continue;
        }
        // The page gets its size before it is shown, and only the chosen page is sized.
        p.window()->setClientRect({0, 0, m_display.width(), m_display.height()});
        p.showWindow(true);
    }
}

bool KyrOptionsDlg::showWindow(int command)
{
    if (!DlgBase::showWindow(command)) return false;
    // Command 0 hides the window; any other command brings up the page of the selected tab, since
    // the pages were hidden when they were created.
    if (command != 0)
        if (const Tam::Control* tabs = window()->control(IDC_OPTIONS)) showPage(tabs->selection);
    return true;
}

void KyrOptionsDlg::onCommand(int id, int code)
{
    // Any notification of the tab control leads to its current selection, whatever the code, and
    // does not reach the base class.
    if (id == IDC_OPTIONS) {
        if (const Tam::Control* tabs = window()->control(IDC_OPTIONS)) showPage(tabs->selection);
        return;
    }
    // Cancel is routed to OnClose, so it saves and hides like closing the window does.
    if (id == Tam::DialogId::Cancel && code == Tam::WindowMessage::kClicked) return OnClose();
    DlgBase::onCommand(id, code);
}

void KyrOptionsDlg::OnClose()
{
    // Without a window there is nothing to hide, and the options are not saved either.
    if (!window()) return;
    if (const SmartPtr<Options> options = PluginServices::opts())
        options->executeAction(String(Options::kSaveOptions));
    window()->setVisible(false);
}

void KyrOptionsDlg::destroy()
{
    // The pages are released before the dialog window they were shown in.
    m_pages.clear();
    destroyWindow();
}

// --- the commands ------------------------------------------------------------------

KyrCmdOptions::KyrCmdOptions() : KyrCmdOnUIThread(L"KyrCmd:Options") {}

KyrCmdOptions::~KyrCmdOptions()
{
    // OnClose leaves the window in existence, so the command has to destroy it here.
    if (m_dialog) m_dialog->destroy();
}

int KyrCmdOptions::run(Tam::StateContext&)
{
    // The main window is looked up on the first run only; the dialog keeps that parent from then
    // on.
    if (!m_dialog) m_dialog = SmartPtr<KyrOptionsDlg>(new KyrOptionsDlg(Tam::ViewHost::instance().mainWindow()));
    m_dialog->showWindow(kShow);
    return 0;
}

CommandState KyrCmdOptionsContext::state(Tam::StateContext& context)
{
    return guarded(context, [] { return false; });
}
