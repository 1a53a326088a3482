/*
 * Registers the page's template, builds the window from it and keeps the buttons in step with the
 * options. A click goes from onCommand to toggleOption, which finds the button in
 * processOptionTable, writes the option and calls updateControls to read the states back. The
 * options are fetched anew on each call, and without them a click changes nothing. Which developer
 * rows are visible is settled in OnInitDialog, not at each refresh.
 */
#include "src/Commands/KyrOptionsProcessDlg.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"
#include "src/Commands/EditVC.h"

#include <algorithm>

namespace Tam = Tamv6m2p4i30t0;
using Tam::ControlKind;
namespace ControlStyle = Tam::ControlStyle;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

using D = KyrOptionsProcessDlg;

// Ties a button to its option, and the names differ in places: ID_KYRCMD_RECORD_HISTORY drives
// processCompactProject. A new entry also needs a row in the template below, otherwise
// updateControls finds no button and skips it.
const std::array<D::Entry, 8> KyrOptionsProcessDlg::processOptionTable{{
    {ID_KYRCMD_PROCESS_REPLAY, L"processReplay"},
    {ID_KYRCMD_PROCESS_DETECTRINGMARKER, L"processMarker"},
    {ID_KYRCMD_PROCESS_REGISTER, L"processCoarse"},
    {ID_KYRCMD_PROCESS_COLOR, L"processColor"},
    {ID_KYRCMD_PROCESS_STRAYPOINTS, L"processStray"},
    {ID_DEVELOPER_FINALQUALITYCHECK, L"processFQC"},
    {ID_KYRCMD_RECORD_HISTORY, L"processCompactProject"},
    {ID_KYRCMD_PROCESS_CLOUD, L"processCloud"},
}};

namespace {

// The initialiser runs while the library loads, so the template is in place before create() asks
// for it by name.
const bool g_templateAdded = [] {
    Tam::DialogTemplate t;
    t.name = String(D::kTemplate);
    t.caption = String(L"");
    t.width = 337;
    t.height = 240;
    const std::uint32_t centred = ControlStyle::kCenterImage;
    auto row = [&](int y, unsigned icon, int iconId, const wchar_t* label, int labelId, int button) {
        // An icon control's id is iconId when one is given, else the icon number; the final
        // quality check passes 0 and -1 and gets no icon. Labels with id -1 cannot be addressed
        // one by one, so the rows that OnInitDialog may hide carry ids of their own.
        if (icon != 0 || iconId != -1)
            t.controls.push_back({iconId != -1 ? iconId : static_cast<int>(icon), ControlKind::Icon, String(L""), 7, y,
                                  20, 20, 0});
        t.controls.push_back({labelId, ControlKind::Static, String(label), 32, y, 120, 20, centred});
        t.controls.push_back({button, ControlKind::Button, String(L"On/Off"), 160, y, 20, 20, 0});
    };
    // Rows are 28 units apart: the eighth starts at 7 + 7 * 28 = 203 and ends at 223, inside the
    // height of 240.
    row(7, 52156, -1, L"Replay:", -1, D::ID_KYRCMD_PROCESS_REPLAY);
    row(35, 52153, -1, L"Extensive Marker Detection:", -1, D::ID_KYRCMD_PROCESS_DETECTRINGMARKER);
    row(63, 52155, -1, L"Optimize Scans:", -1, D::ID_KYRCMD_PROCESS_REGISTER);
    row(91, 52152, -1, L"Color Smoothing:", -1, D::ID_KYRCMD_PROCESS_COLOR);
    row(119, 52151, -1, L"Stray Point Filtering:", -1, D::ID_KYRCMD_PROCESS_STRAYPOINTS);
    row(147, 52167, -1, L"Clean Up Project:", D::ID_KYRCMD_RECORD_HISTORY_TXT, D::ID_KYRCMD_RECORD_HISTORY);
    row(175, 0, -1, L"Final Quality Check:", D::IDC_DEVELOPER_FINALQUALITYCHECK, D::ID_DEVELOPER_FINALQUALITYCHECK);
    row(203, 52154, D::IDC_KYRCMD_PROCESS_CLOUD_ICON, L"Point Cloud Creation:", D::IDC_KYRCMD_PROCESS_CLOUD,
        D::ID_KYRCMD_PROCESS_CLOUD);
    Tam::DialogTemplates::add(&PluginServices::resourceModule(), std::move(t));
    return true;
}();

} // namespace

bool KyrOptionsProcessDlg::create() { return createWindow(&PluginServices::resourceModule(), String(kTemplate)); }

bool KyrOptionsProcessDlg::OnInitDialog()
{
    DialogFrame::OnInitDialog();
    centerLabelText(*window());
    const SmartPtr<Options> options = PluginServices::opts();
    // Without options both flags are false, so the developer rows end up hidden.
    const bool developer = options && getOptionValue<bool>(*options, L"ShowDeveloperOptions");
    const bool manufacturing = options && getOptionValue<bool>(*options, L"ShowManufacturingOptions");
    window()->show(IDC_DEVELOPER_FINALQUALITYCHECK, developer || manufacturing);
    window()->show(ID_DEVELOPER_FINALQUALITYCHECK, developer || manufacturing);
    for (int id : {ID_KYRCMD_PROCESS_CLOUD, IDC_KYRCMD_PROCESS_CLOUD, IDC_KYRCMD_PROCESS_CLOUD_ICON})
        window()->show(id, developer);
    updateControls();
    return true;
}

void KyrOptionsProcessDlg::updateControls()
{
    const SmartPtr<Options> options = PluginServices::opts();
    if (!options || !window()) return;
    for (const Entry& e : processOptionTable) {
        Tam::Control* button = window()->control(e.buttonId);
        if (!button) continue;
        const bool on = getOptionValue<bool>(*options, e.option);
        button->text = String(on ? L"On" : L"Off");
        button->iconId = on ? kIconOn : kIconOff;
    }
}

void KyrOptionsProcessDlg::toggleOption(int id)
{
    const auto entry = std::find_if(processOptionTable.begin(), processOptionTable.end(),
                                    [id](const Entry& e) { return e.buttonId == id; });
    if (entry == processOptionTable.end()) return;
    if (const SmartPtr<Options> options = PluginServices::opts()) {
        Options& o = *options;
        const bool on = !getOptionValue<bool>(o, entry->option);
        setOptionValue<bool>(o, entry->option, on);
        // The coupling runs one way: turning colour smoothing off leaves stray-point filtering as
        // it is, and turning the final quality check off does not bring the project clean-up back.
        if (id == ID_KYRCMD_PROCESS_COLOR && on) o.processStray(true);
        if (id == ID_DEVELOPER_FINALQUALITYCHECK && on) setOptionValue<bool>(o, L"processCompactProject", false);
    }
    // One click can change two options, so the whole page is refreshed, not just the clicked
    // button.
    updateControls();
}

void KyrOptionsProcessDlg::onCommand(int id, int code)
{
    if (code == Tam::WindowMessage::kClicked) toggleOption(id);
}
