/*
 * Builds the capture page from a template registered while the library loads and passes clicks and
 * edits on to the options. OnInitDialog attaches the two edit helpers to their controls before the
 * first updateControls, because that refresh writes text through them. onCommand sends base name
 * edits to OnBaseNameChange and the folder button to OnChooseLocation, and handles the toggles in
 * place. Toggles and a newly chosen folder are followed by updateControls, which refills the page
 * from the stored values.
 */
#include "src/Commands/KyrOptionsRecordDlg.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"

#include "TamLib/DlgFilename.h"

namespace Tam = Tamv6m2p4i30t0;
using Tam::ControlKind;
namespace ControlStyle = Tam::ControlStyle;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

using D = KyrOptionsRecordDlg;
constexpr unsigned IDS_SELECT_LOCATION = 53120;
constexpr OptionKey<bool> kRenderModels(L"RenderModelsIntoVideo");

// The render-models label and button start hidden, so they stay out of sight until updateControls
// has options to ask about developer mode.
const bool g_templateAdded = [] {
    Tam::DialogTemplate t;
    t.name = String(D::kTemplate);
    t.caption = String(L"");
    t.width = 337;
    t.height = 185;
    const std::uint32_t hidden = ControlStyle::kHidden, centred = ControlStyle::kCenterImage;
    t.controls = {
        {52150, ControlKind::Icon, String(L""), 7, 7, 20, 20, 0},
        {-1, ControlKind::Static, String(L"Follow Camera:"), 32, 7, 90, 20, centred},
        {D::ID_KYRCMD_RECORD_FOLLOW, ControlKind::Button, String(L"On/Off"), 130, 7, 20, 20, 0},
        {32186, ControlKind::Icon, String(L""), 7, 35, 20, 20, 0},
        {-1, ControlKind::Static, String(L"Flash:"), 32, 35, 90, 20, centred},
        {D::ID_KYRCMD_RECORD_FLASH, ControlKind::Button, String(L"On/Off"), 130, 35, 20, 20, 0},
        {37030, ControlKind::Icon, String(L""), 7, 63, 20, 20, 0},
        {-1, ControlKind::Static, String(L"Saving Location:"), 32, 63, 90, 20, centred},
        {D::ID_KYRCMD_RECORD_USESDCARD, ControlKind::Button, String(L"On/Off"), 130, 63, 20, 20, 0},
        {D::ID_KYRCMD_RECORD_PATH, ControlKind::Edit, String(L""), 156, 65, 150, 16, 0},
        {D::ID_KYRCMD_RECORD_CHOOSE, ControlKind::Button, String(L"..."), 310, 65, 20, 16, 0},
        {37032, ControlKind::Icon, String(L""), 7, 91, 20, 20, 0},
        {-1, ControlKind::Static, String(L"Project Base Name:"), 32, 91, 90, 20, centred},
        {D::IDC_PROJECT_BASE_NAME, ControlKind::Edit, String(L""), 130, 93, 150, 16, 0},
        {D::ID_KYRCMD_RECORD_RENDERMODELS_TXT, ControlKind::Static, String(L"Render Models in 2D:"), 32, 119, 90, 20,
         hidden},
        {D::ID_KYRCMD_RECORD_RENDERMODELS, ControlKind::Button, String(L"On/Off"), 130, 119, 20, 20, hidden},
    };
    Tam::DialogTemplates::add(&PluginServices::resourceModule(), std::move(t));
    return true;
}();

String defaultBaseName()
{
    return String::loadFromResource(Options::IDS_PROJECT_BASE_NAME, &PluginServices::resourceModule());
}

} // namespace

bool KyrOptionsRecordDlg::create() { return createWindow(&PluginServices::resourceModule(), String(kTemplate)); }

bool KyrOptionsRecordDlg::OnInitDialog()
{
    DialogFrame::OnInitDialog();
    centerLabelText(*window());
    m_path.attach(window(), ID_KYRCMD_RECORD_PATH);
    m_path.setMode(0);
    // The folder changes through the chooser alone: onCommand handles no edits of this field, so
    // typed text would never reach the options.
    m_path.setReadOnly(true);
    m_path.setMaxChars(kMaxChars);
    m_baseName.attach(window(), IDC_PROJECT_BASE_NAME);
    m_baseName.setMode(1);
    m_baseName.setMaxChars(kMaxChars);
    updateControls();
    return true;
}

void KyrOptionsRecordDlg::setIcon(int id, unsigned icon)
{
    // Needs an existing window, which updateControls checks before calling; an id without a
    // control is ignored.
    if (Tam::Control* c = window()->control(id)) c->iconId = icon;
}

void KyrOptionsRecordDlg::updateControls()
{
    const SmartPtr<Options> options = PluginServices::opts();
    if (!options || !window()) return;
    const bool developer = getOptionValue<bool>(*options, L"ShowDeveloperOptions");
    // Visibility is decided at each refresh, so a change of ShowDeveloperOptions takes effect the
    // next time the page is shown.
    window()->show(ID_KYRCMD_RECORD_RENDERMODELS_TXT, developer);
    window()->show(ID_KYRCMD_RECORD_RENDERMODELS, developer);
    setIcon(ID_KYRCMD_RECORD_FOLLOW, options->FollowCamera() ? kIconOn : kIconOff);
    setIcon(ID_KYRCMD_RECORD_RENDERMODELS, getOptionValue<bool>(*options, kRenderModels) ? kIconOn : kIconOff);
    const int flash = options->trackingFlashMode();
    // Any mode other than 0 and 2 gets the automatic icon.
    setIcon(ID_KYRCMD_RECORD_FLASH, flash == 0 ? kIconOff : (flash == 2 ? kIconOn : kIconAuto));
    const bool sdCard = options->saveToSDCARD();
    setIcon(ID_KYRCMD_RECORD_USESDCARD, sdCard ? kIconSdCard : kIconFileSystem);
    m_path.setText(options->projectsLocation());
    // While the SD card is used the folder controls are hidden, but projectsLocation keeps its
    // value and is there again when the card is switched off.
    window()->show(ID_KYRCMD_RECORD_PATH, !sdCard);
    window()->show(ID_KYRCMD_RECORD_CHOOSE, !sdCard);
    m_baseName.setText(options->projectsBaseName());
}

void KyrOptionsRecordDlg::onCommand(int id, int code)
{
    // Edits are taken out first, since the click test below would drop their kChanged code.
    if (id == IDC_PROJECT_BASE_NAME && code == Tam::WindowMessage::kChanged) return OnBaseNameChange();
    if (code != Tam::WindowMessage::kClicked) return;
    if (id == ID_KYRCMD_RECORD_CHOOSE) return OnChooseLocation();
    const SmartPtr<Options> options = PluginServices::opts();
    if (options) {
        Options& o = *options;
        switch (id) {
        case ID_KYRCMD_RECORD_FOLLOW: o.FollowCamera(!o.FollowCamera()); break;
        // The modes form a ring: from 0 the next is 1, and from 2 it is (2 + 1) % 3 = 0.
        case ID_KYRCMD_RECORD_FLASH: o.trackingFlashMode((o.trackingFlashMode() + 1) % 3); break;
        case ID_KYRCMD_RECORD_RENDERMODELS:
            setOptionValue<bool>(o, kRenderModels, !getOptionValue<bool>(o, kRenderModels));
            break;
        case ID_KYRCMD_RECORD_USESDCARD: o.saveToSDCARD(!o.saveToSDCARD()); break;
        // A click on a control that holds no option leaves without a refresh.
        default: return;
        }
    }
    updateControls();
}

void KyrOptionsRecordDlg::OnChooseLocation()
{
    const SmartPtr<Options> options = PluginServices::opts();
    if (!options) return;
    Tam::DlgFilename chooser(true, true);
    chooser.setTitle(String::loadFromResource(IDS_SELECT_LOCATION, &PluginServices::resourceModule()));
    chooser.setStartDirectory(options->projectsLocation());
    // Cancelling leaves the stored folder and the page as they were.
    if (!chooser.show()) return;
    options->projectsLocation(chooser.getResult());
    updateControls();
}

void KyrOptionsRecordDlg::OnBaseNameChange()
{
    const SmartPtr<Options> options = PluginServices::opts();
    if (!options) return;
    const String typed = m_baseName.text();
    // There is no updateControls here: it would write the stored default into the field the user
    // has just emptied.
    options->projectsBaseName(typed.isEmpty() ? defaultBaseName() : typed);
}
