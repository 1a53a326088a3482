#include "src/Views/EepromViewer.h"

#include "src/Base/PluginServices.h"
#include "src/Commands/DeviceCommands.h"
#include "src/Commands/RecordingCommands.h"
#include "src/Devices/UIState.h"
#include "src/Devices/VgOrvandine.h"
#include "src/Devices/VgOrvandineMemory.h"
#include "src/Processing/KyrCmdTools.h"

#include <strings.h>

#include <cstdint>
#include <cstring>
#include <ctime>

namespace Tam = Tamv6m2p4i30t0;
using Tam::ControlKind;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

constexpr int kOtherDialog = 100;
constexpr int kShowActivated = 5;  // SW_SHOW
constexpr int kEntryBytes = 32;

const bool g_templateAdded = [] {
    Tam::DialogTemplate t;
    t.name = String(KyrEepromViewerDlg::kTemplate);
    t.caption = String(L"EEPROM Viewer");
    t.width = 309;
    t.height = 245;
    t.controls = {
        {KyrEepromViewerDlg::IDC_EEPROM_CONTENT, ControlKind::ListView, String(L""), 7, 7, 295, 209, 0},
        {Tam::DialogId::Ok, ControlKind::Button, String(L"Update"), 198, 224, 50, 14, Tam::ControlStyle::kDefaultButton},
        {Tam::DialogId::Cancel, ControlKind::Button, String(L"Cancel"), 252, 224, 50, 14, 0},
    };
    Tam::DialogTemplates::add(&PluginServices::resourceModule(), std::move(t));
    return true;
}();

bool named(const char* name, const char* known) { return ::strcasecmp(name, known) == 0; }

template <class T>
T readAt(const unsigned char (&data)[kEntryBytes], std::size_t offset)
{
    T value;
    std::memcpy(&value, data + offset, sizeof value);
    return value;
}

String timeText(std::int64_t seconds)
{
    if (seconds < 1) return String(L"invalid time");
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
    char text[64] = {};
    if (!::localtime_r(&time, &local) || !::asctime_r(&local, text)) return String(L"");
    return String(std::string(text));
}

} // namespace

String eepromValueText(const char* name, const unsigned char (&data)[kEntryBytes])
{
    if (named(name, "TarqCT") || named(name, "UserCT")) return timeText(readAt<std::int64_t>(data, 0));
    if (named(name, "ColGains"))
        return String::format(L"r %d g %d b %d", static_cast<int>(static_cast<std::int8_t>(data[0])),
                              static_cast<int>(static_cast<std::int8_t>(data[1])),
                              static_cast<int>(static_cast<std::int8_t>(data[2])));
    if (named(name, "WlTSetPt"))
        return String::format(L"temp %.2f scale %.8f", static_cast<double>(readAt<float>(data, 0)),
                              static_cast<double>(readAt<float>(data, 4)));
    return String(L"---");
}

// --- KyrEepromViewerDlg ---------------------------------------------------------------

KyrEepromViewerDlg::KyrEepromViewerDlg(Tam::ViewWindow* parent)
    : DlgBase(nullptr, parent, String(kTemplate), &PluginServices::resourceModule(), kOtherDialog)
{
}

KyrEepromViewerDlg::~KyrEepromViewerDlg() = default;

bool KyrEepromViewerDlg::OnInitDialog()
{
    DlgBase::OnInitDialog();
    m_list.attach(window(), IDC_EEPROM_CONTENT);
    const int w = m_list.clientWidth() - Tam::kVerticalScrollBarWidth;
    m_list.insertColumn(0, String(L"Name"), CReportCtrl::kLeft, w / 5);
    m_list.insertColumn(1, String(L"Size"), CReportCtrl::kLeft, w / 5);
    m_list.insertColumn(2, String(L"Value"), CReportCtrl::kLeft, 3 * w / 5);
    m_list.setExtendedStyle(m_list.getExtendedStyle() | CReportCtrl::kGridLines);
    m_list.setSortable(true);
    refresh();
    return true;
}

void KyrEepromViewerDlg::onCommand(int id, int code)
{
    if (id == Tam::DialogId::Ok && code == Tam::WindowMessage::kClicked) return refresh();
    DlgBase::onCommand(id, code);
}

void KyrEepromViewerDlg::OnCancel()
{
    if (window()) window()->setVisible(false);
}

void KyrEepromViewerDlg::setCapture(VgVideoCapture* capture)
{
    m_capture = capture;
    refresh();
}

void KyrEepromViewerDlg::refresh()
{
    // A use of the open device: closing or reopening the scanner waits for it,
    // so the device and its memory stay while they are read.
    const UIState::DeviceUse use = DeviceCommands::useOpenDevice();
    VgCaptureDevice* device = m_capture && use.capture() == m_capture ? use.device() : nullptr;
    if (!device || !window()) return;
    m_list.deleteAllItems(ReportItemState::kAny);
    // The memory is the scanner's own; another device has none to show.
    auto* scanner = dynamic_cast<VgOrvandine*>(device);
    // Reading changes only the store's transfer scratch, not what it holds.
    auto* memory = scanner ? const_cast<VgOrvandineMemory*>(scanner->memory(true)) : nullptr;
    if (!memory) return;
    const std::unique_ptr<char[]> entries = memory->getEntries();
    int row = 0;
    for (const char* line = entries ? entries.get() : ""; *line;) {
        const char* end = std::strchr(line, '\n');
        const std::string name(line, end ? static_cast<std::size_t>(end - line) : std::strlen(line));
        line = end ? end + 1 : line + name.size();
        unsigned char data[kEntryBytes] = {};
        const int size = memory->getEntrySize(name.c_str());
        if (size > 0) memory->getEntry(name.c_str(), data, kEntryBytes);
        m_list.insertItem(row++, {String(name), String::format(L"%d", size), eepromValueText(name.c_str(), data)});
    }
    paint();
}

// --- the command ------------------------------------------------------------------------

KyrCmdEepromViewer::KyrCmdEepromViewer() : KyrCmdOnUIThread(L"KyrCmd:EepromViewer") {}

KyrCmdEepromViewer::~KyrCmdEepromViewer()
{
    if (m_viewer) m_viewer->destroyWindow();
}

CommandState KyrCmdEepromViewer::state(Tam::StateContext& context)
{
    return guarded(context, [] {
        const SmartPtr<UIState> ui = KyrStartup::uiState();
        return ui && ui->updateDeviceState(UIState::kQuery).type == KyrCmdTools::kHandheldScanner &&
               DeviceCommands::openDevice() && !calibrationManagementBusy().load();
    });
}

int KyrCmdEepromViewer::run(Tam::StateContext&)
{
    if (!m_viewer) m_viewer = SmartPtr<KyrEepromViewerDlg>(new KyrEepromViewerDlg());
    // The window first (it refreshes as it is made), then the capture of now.
    if (!m_viewer->showWindow(kShowActivated)) return Tam::CommandResult::Done;
    const SmartPtr<UIState> ui = KyrStartup::uiState();
    m_viewer->setCapture(ui ? ui->isCaptureOpened() : nullptr);
    return Tam::CommandResult::Done;
}
