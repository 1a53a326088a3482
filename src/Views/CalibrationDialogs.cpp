/*
 * Runs two small modal dialogs, one asking for a calibration plate number and one for a free text.
 * The plate dialog starts from the stored option, turns the number into a file name and ends with
 * OK only once that file is in the plate folder, copying it from a place the user picks if needed.
 * Its path then reaches the caller through CalibrationPlateDialog::ask(). The text dialog copies
 * its field into m_value on each change. Both layouts are registered during static initialisation,
 * ahead of any dialog.
 */
#include "src/Views/CalibrationDialogs.h"

#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"

#include "KyrFile/KyrFile.h"
#include "TamLib/DialogWindow.h"
#include "TamLib/DlgFilename.h"
#include "TamLib/SyncMessageBox.h"
#include "VekBase/File.h"

#include <cerrno>
#include <climits>
#include <cwchar>
#include <cwctype>

namespace Tam = Tamv6m2p4i30t0;
using Tam::ControlKind;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;
namespace Style = Tam::ControlStyle;

namespace {

constexpr int kOtherDialog = 100;
constexpr int kPlateNumberInput = 4;
constexpr int kFreeTextInput = 0;
constexpr unsigned IDS_PLATE_FILE_TYPES = 53140, IDS_PLATE_FILE_TITLE = 53141, IDS_PLATE_FILE_MISSING = 53142,
                   IDS_PLATE_FILE_EXTENSION = 53143, IDS_PLATE_NUMBER_INVALID = 53247;
constexpr unsigned kOkCancelInformation = 0x41;
constexpr unsigned kInformation = 0x40;

String text(unsigned id) { return String::loadFromResource(id, &PluginServices::resourceModule()); }

// The value itself is of no interest; initialising it runs the lambda once at load. The control
// ids in the templates must match those used in OnInitDialog and onCommand.
const bool g_templates = [] {
    Tam::DialogTemplate calibration{
        String(L"DLGCALIBRATION"),
        String(L"Calibration"),
        186,
        70,
        {{-1, ControlKind::Static, String(L"Enter Calibration Plate Number:"), 7, 12, 110, 10, 0},
         {DlgCalibration::IDC_EDIT_NUMBER, ControlKind::Edit, String(L""), 120, 7, 59, 20, 0},
         {Tam::DialogId::Ok, ControlKind::Button, String(L"OK"), 75, 45, 50, 14, Style::kDefaultButton},
         {Tam::DialogId::Cancel, ControlKind::Button, String(L"Cancel"), 129, 45, 50, 14, 0}}};
    Tam::DialogTemplate production{
        String(L"DLGPRODUCTIONSETTINGS"),
        String(L""),
        186,
        70,
        {{DlgProductionSettings::IDC_PROMPT, ControlKind::Static, String(L"Enter region (eg. EU, AP, AM):"), 7, 12,
          110, 10, 0},
         {DlgProductionSettings::IDC_EDIT_TEXT, ControlKind::Edit, String(L""), 120, 7, 59, 20, 0},
         {Tam::DialogId::Ok, ControlKind::Button, String(L"OK"), 129, 45, 50, 14, Style::kDefaultButton}}};
    Tam::DialogTemplates::add(&PluginServices::resourceModule(), std::move(calibration));
    Tam::DialogTemplates::add(&PluginServices::resourceModule(), std::move(production));
    return true;
}();

// The whole text as a decimal integer of 0 or more that an int holds (blanks around it allowed).
std::optional<int> plateNumber(const String& text)
{
    const wchar_t* begin = text.c_str();
    while (std::iswspace(static_cast<wint_t>(*begin))) ++begin;
    // Requiring a digit here refuses empty text and signs, which wcstol would otherwise accept:
    // "-5" and "+5" both give no number.
    if (!std::iswdigit(static_cast<wint_t>(*begin))) return std::nullopt;
    wchar_t* end = nullptr;
    // wcstol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise refuse a good number.
    errno = 0;
    const long value = std::wcstol(begin, &end, 10);
    while (std::iswspace(static_cast<wint_t>(*end))) ++end;
    // Leftover text such as the "a" in "12a" is refused. The range needs both tests: where long
    // has 32 bits an overflow shows only in errno, where it has 64 bits 2147483648 parses and only
    // the INT_MAX comparison catches it.
    if (*end != L'\0' || errno == ERANGE || value > INT_MAX) return std::nullopt;
    return static_cast<int>(value);
}

} // namespace

// --- DlgCalibration -------------------------------------------------------------

KYR_DEFINE_PLUGIN_CLASS(DlgCalibration, L"DlgCalibration", Tam::DlgBase)

DlgCalibration::DlgCalibration(Tam::ViewWindow* parent)
    : DlgBase(nullptr, parent, Class()->name(), Class()->module(), kOtherDialog)
{
}

// Pads with zeros to eight digits, so 123 gives "00000123" plus the extension; longer numbers keep
// all their digits.
String DlgCalibration::plateFileName(int number) { return String::format(L"%08d", number) + text(IDS_PLATE_FILE_EXTENSION); }

bool DlgCalibration::OnInitDialog()
{
    DlgBase::OnInitDialog();
    m_number.attach(window(), IDC_EDIT_NUMBER);
    m_number.setMode(kPlateNumberInput);
    const SmartPtr<Options> options = PluginServices::opts();
    // 0 stands for no stored number, also when there are no options: the field then stays empty
    // and OK is disabled until something is typed.
    const int stored = options ? options->calibrationPlateNumber() : 0;
    if (stored != 0) m_number.setText(String::format(L"%d", stored));
    window()->enable(Tam::DialogId::Ok, stored != 0);
    return true;
}

void DlgCalibration::onCommand(int id, int code)
{
    if (id == IDC_EDIT_NUMBER && code == Tam::WindowMessage::kChanged) {
        // Only emptiness is tested while typing. Text that is not a number leaves OK enabled and
        // is reported when OnOK() parses it.
        window()->enable(Tam::DialogId::Ok, !m_number.text().isEmpty());
        return;
    }
    DlgBase::onCommand(id, code);
}

// Tells the user about unusable text, quoting it, and returns nothing; OnOK() then leaves without
// closing, so the entry can be corrected.
std::optional<int> DlgCalibration::enteredNumber() const
{
    const String entered = m_number.text();
    const std::optional<int> number = plateNumber(entered);
    if (!number) Tam::SyncMessageBoxUserInform(String::format(text(IDS_PLATE_NUMBER_INVALID).c_str(), entered.c_str()),
                                               kInformation, 0);
    return number;
}

// Each early return skips DlgBase::OnOK() and leaves both the stored number and m_result as they
// were. A missing data folder ends the attempt without a message.
void DlgCalibration::OnOK()
{
    const SmartPtr<Options> options = PluginServices::opts();
    if (!options || !window()) return;
    const std::optional<int> number = enteredNumber();
    if (!number) return;
    const String folderText = KyrFile::getDataFolder(KyrFile::CalibrationPlates);
    const Vek_1_1::Directory folder = Vek_1_1::Directory::fromString(folderText);
    if (folderText.isNull() || !folder.exists()) return;
    const String name = plateFileName(*number);
    const Vek_1_1::File plate = folder.file(name);
    if (!plate.exists()) {
        const String missing = String::format(text(IDS_PLATE_FILE_MISSING).c_str(), name.c_str());
        // Declining here or cancelling the file chooser returns to the dialog with the typed
        // number still in place.
        if (Tam::SyncMessageBoxUserDecide(missing, kOkCancelInformation, 0) != Tam::MessageBoxAnswer::Ok) return;
        Tam::DlgFilename chooser(true, false);
        chooser.setTitle(text(IDS_PLATE_FILE_TITLE));
        chooser.addFileType(text(IDS_PLATE_FILE_TYPES));
        if (!chooser.show()) return;
        const Vek_1_1::File delivered = Vek_1_1::File::fromString(chooser.getResult());
        // Copied under the plate's name, never over another file.
        if (!delivered.exists() || !delivered.copy(plate)) return;
    }
    // Stored only now that the plate file exists or its copy has succeeded, so a failed attempt
    // does not replace the earlier number.
    options->calibrationPlateNumber(*number);
    // Must be set before the base call ends the dialog, since ask() reads it once DoModal() has
    // returned.
    m_result = plate.getFullPath();
    DlgBase::OnOK();
}

std::optional<String> CalibrationPlateDialog::ask() const
{
    // The smart pointer keeps the dialog object alive after DoModal(), so its result can still be
    // read. Any answer other than OK gives an empty optional.
    const SmartPtr<DlgCalibration> dialog(new DlgCalibration());
    if (dialog->DoModal() != Tam::DialogId::Ok) return std::nullopt;
    return dialog->result();
}

const CalibrationPlateDialog& CalibrationPlateDialog::instance()
{
    // Created on the first call and shared by all callers; the language makes this initialisation
    // thread-safe.
    static const CalibrationPlateDialog dialog;
    return dialog;
}

// --- DlgProductionSettings -------------------------------------------------------

KYR_DEFINE_PLUGIN_CLASS(DlgProductionSettings, L"DlgProductionSettings", Tam::DlgBase)

DlgProductionSettings::DlgProductionSettings(Tam::ViewWindow* parent)
    : DlgBase(nullptr, parent, Class()->name(), Class()->module(), kOtherDialog)
{
    setTitle(String(L""));
}

// Accepts any text, the empty one included, so with this check OK stays enabled and m_value
// follows the field exactly.
bool DlgProductionSettings::isValid(const String&) const { return true; }

bool DlgProductionSettings::OnInitDialog()
{
    DlgBase::OnInitDialog();
    m_text.attach(window(), IDC_EDIT_TEXT);
    m_text.setMode(kFreeTextInput);
    // OK is available before anything is typed. m_value is assigned only on a change of the field,
    // so confirming at once leaves it as it was.
    window()->enable(Tam::DialogId::Ok, true);
    // Replaces the template's prompt in every case; with no prompt set the label becomes blank.
    window()->setText(IDC_PROMPT, m_prompt.isNull() ? String(L"") : m_prompt);
    return true;
}

void DlgProductionSettings::onCommand(int id, int code)
{
    if (id == IDC_EDIT_TEXT && code == Tam::WindowMessage::kChanged) {
        const String entered = m_text.text();
        const bool valid = isValid(entered);
        // Text that fails the check clears m_value rather than leaving the last valid entry
        // behind, and disables OK in the same step.
        m_value = valid ? entered : String(L"");
        window()->enable(Tam::DialogId::Ok, valid);
        return;
    }
    DlgBase::onCommand(id, code);
}
