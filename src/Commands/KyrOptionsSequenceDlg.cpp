/*
 * Edits one option container through a window built from the template registered below.
 * updateControls fills the controls from m_options and makes the length converter for the display
 * unit; onCommand steps or flips a value and refreshes, while typed range text goes to
 * OnRangeEdit, which converts it back to metres. The container and the converter are the state
 * these methods share, and either may still be null when a method is called.
 */
#include "src/Commands/KyrOptionsSequenceDlg.h"

#include "src/Base/OptionAccess.h"
#include "src/Base/PluginServices.h"

#include <cwchar>
#include <cwctype>

namespace Tam = Tamv6m2p4i30t0;
using Tam::ControlKind;
namespace ControlStyle = Tam::ControlStyle;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

using D = KyrOptionsSequenceDlg;

const bool g_templateAdded = [] {
    Tam::DialogTemplate t;
    t.name = String(D::kTemplate);
    t.caption = String(L"");
    t.width = 337;
    t.height = 185;
    const std::uint32_t hidden = ControlStyle::kHidden;
    t.controls = {
        {36932, ControlKind::Icon, String(L""), 7, 9, 20, 20, 0},
        {-1, ControlKind::Static, String(L"Depth Range up to:"), 32, 14, 90, 10, 0},
        {D::IDC_EDIT_RANGE, ControlKind::Edit, String(L""), 130, 11, 50, 16, 0},
        {D::IDC_RANGE_UNIT, ControlKind::Static, String(L"unit"), 184, 14, 20, 10, 0},
        {D::IDC_BUTTON_UP, ControlKind::Button, String(L"Down"), 210, 9, 20, 20, 0},
        {D::IDC_BUTTON_DOWN, ControlKind::Button, String(L"Up"), 234, 9, 20, 20, 0},
        {52153, ControlKind::Icon, String(L""), 7, 45, 20, 20, 0},
        {-1, ControlKind::Static, String(L"Marker Detection:"), 32, 50, 90, 10, 0},
        {D::ID_KYRCMD_RECORD_MARKER, ControlKind::Button, String(L""), 130, 45, 20, 20, 0},
        {-1, ControlKind::Static, String(L"Interpolation:"), 32, 80, 90, 10, 0},
        {D::ID_KYRCMD_DENSIFY, ControlKind::Button, String(L""), 130, 75, 20, 20, 0},
        {-1, ControlKind::Static, String(L"Color Scan:"), 32, 110, 90, 10, 0},
        {D::ID_KYRCMD_COLORSCAN, ControlKind::Button, String(L""), 130, 105, 20, 20, 0},
        {D::IDC_INIT3D_ICON, ControlKind::Icon, String(L""), 7, 135, 20, 20, hidden},
        {D::ID_KYRCMD_INIT3D_TXT, ControlKind::Static, String(L"Use References:"), 32, 140, 90, 10, hidden},
        {D::ID_KYRCMD_INIT3D, ControlKind::Button, String(L""), 130, 135, 20, 20, hidden},
    };
    Tam::DialogTemplates::add(&PluginServices::resourceModule(), std::move(t));
    return true;
}();

// The whole text as one decimal number (blanks around it allowed).
bool readNumber(const String& text, double& value)
{
    const wchar_t* begin = text.c_str();
    wchar_t* end = nullptr;
    const double read = std::wcstod(begin, &end);
    // wcstod skips leading blanks itself; an end that has not moved means there was no number at
    // all.
    if (end == begin) return false;
    while (std::iswspace(static_cast<wint_t>(*end))) ++end;
    // Left-over text fails the whole input, so "12.5 m" is refused. wcstod also reads "inf" and
    // "nan", which the finite test keeps out. The caller's value is written only on success.
    if (*end != L'\0' || !std::isfinite(read)) return false;
    value = read;
    return true;
}

} // namespace

// The container is fetched once, not at each use as on the capture and process pages; setOptions
// is the way to change it later.
KyrOptionsSequenceDlg::KyrOptionsSequenceDlg() : m_options(PluginServices::opts()) {}

bool KyrOptionsSequenceDlg::create() { return createWindow(&PluginServices::resourceModule(), String(kTemplate)); }

bool KyrOptionsSequenceDlg::colorScanOn(int scanColor)
{
    // 1040 / 10000 is 0, so kColorOn reads as on; 83000 / 10000 is 8, so kColorOff reads as off.
    const int quotient = scanColor / 10000;
    return quotient == 0 || quotient == 60000;
}

void KyrOptionsSequenceDlg::setOptions(SmartPtr<Options> options)
{
    m_options = std::move(options);
    updateControls();
}

bool KyrOptionsSequenceDlg::OnInitDialog()
{
    DialogFrame::OnInitDialog();
    if (Tam::Control* range = window()->control(IDC_EDIT_RANGE)) {
        range->inputMode = 3;
        // Starting limits, which remain only while there is no container: updateControls replaces
        // them with the container's own in the display unit.
        range->numericLimits = std::pair{0.1, 50.0};
    }
    // The ids run against the action: IDC_BUTTON_DOWN raises the range and IDC_BUTTON_UP lowers
    // it, so the icons are assigned crosswise.
    if (Tam::Control* c = window()->control(IDC_BUTTON_DOWN)) c->iconId = kIconUp;
    if (Tam::Control* c = window()->control(IDC_BUTTON_UP)) c->iconId = kIconDown;
    updateControls();
    return true;
}

void KyrOptionsSequenceDlg::setIcon(int id, bool on)
{
    if (Tam::Control* c = window()->control(id)) c->iconId = on ? kIconOn : kIconOff;
}

void KyrOptionsSequenceDlg::updateControls()
{
    if (!m_options || !window()) return;
    const bool developer = getOptionValue<bool>(*m_options, L"ShowDeveloperOptions");
    for (int id : {IDC_INIT3D_ICON, ID_KYRCMD_INIT3D_TXT, ID_KYRCMD_INIT3D}) window()->show(id, developer);
    // Made before the unit, limits and text that use it, and kept so that OnRangeEdit converts
    // back with the converter that filled the field.
    m_converter = std::make_unique<Tam::LengthConverterOnUsage>(1);
    window()->setText(IDC_RANGE_UNIT, m_converter->getUnitAbbrev(false));
    if (Tam::Control* range = window()->control(IDC_EDIT_RANGE)) {
        range->numericLimits = std::pair{m_converter->convert(m_options->filterRangeMin(), 6),
                                         m_converter->convert(m_options->filterRangeMax(), 6)};
        // The field shows one decimal while the option keeps its full value: a converted 2.46
        // appears as 2.5.
        range->text = String::formatTruncated(64, L"%.1f", m_converter->convert(m_options->filterMaxDistance(), 6));
    }
    setIcon(ID_KYRCMD_RECORD_MARKER, m_options->loopMarkerDetection());
    setIcon(ID_KYRCMD_DENSIFY, m_options->interpolateSparse() != 0);
    setIcon(ID_KYRCMD_COLORSCAN, colorScanOn(m_options->scanColor()));
    setIcon(ID_KYRCMD_INIT3D, m_options->loopInitMode() == 1);
}

void KyrOptionsSequenceDlg::onCommand(int id, int code)
{
    if (id == IDC_EDIT_RANGE && code == Tam::WindowMessage::kChanged) return OnRangeEdit();
    if (code != Tam::WindowMessage::kClicked || !m_options) return;
    Options& o = *m_options;
    switch (id) {
    // A step past the limit stops on it: with a minimum of 0.5, a step of 0.5 and a distance of
    // 0.7, the resulting 0.2 becomes 0.5.
    case IDC_BUTTON_UP: o.filterMaxDistance(std::max(o.filterRangeMin(), o.filterMaxDistance() - o.filterRangeStep())); break;
    case IDC_BUTTON_DOWN: o.filterMaxDistance(std::min(o.filterRangeMax(), o.filterMaxDistance() + o.filterRangeStep())); break;
    case ID_KYRCMD_RECORD_MARKER: o.loopMarkerDetection(!o.loopMarkerDetection()); break;
    // Any non-zero value shows as on and is cleared by a click; switching on again writes 1, not
    // the earlier value.
    case ID_KYRCMD_DENSIFY: o.interpolateSparse(o.interpolateSparse() == 0 ? 1 : 0); break;
    case ID_KYRCMD_COLORSCAN: o.scanColor(colorScanOn(o.scanColor()) ? kColorOff : kColorOn); break;
    case ID_KYRCMD_INIT3D:
        o.loopInitMode(o.loopInitMode() == 0 ? 1 : 0);
        if (o.loopInitMode() == 1) o.loopMarkerDetection(true);
        break;
    default: return;
    }
    updateControls();
}

void KyrOptionsSequenceDlg::OnRangeEdit()
{
    if (!m_options || !window()) return;
    double typed = 0.0;
    if (!readNumber(window()->text(IDC_EDIT_RANGE), typed)) return;
    const double metres = m_converter ? m_converter->revert(typed) : typed;
    // The limits are compared in metres, both ends included. No refresh follows, so the text stays
    // as typed and is not reformatted under the user's hands.
    if (metres >= m_options->filterRangeMin() && metres <= m_options->filterRangeMax())
        m_options->filterMaxDistance(metres);
}
