/*
 * Describes the plug-in's dialogs and property pages as plain data and registers them, together
 * with their message texts, while the library loads. The helpers label, field and button fill in
 * the sizes and styles that repeat, templates() combines them with entries written out in full,
 * and the initialiser of g_resourcesAdded moves the resulting list and a table of strings into the
 * plug-in's module. Control and string ids are named constants, but template names are bare string
 * literals, so the compiler does not notice when one is changed here alone.
 */
#include "src/Views/ViewResources.h"

#include "src/Base/PluginServices.h"

#include "TamLib/DialogWindow.h"
#include "VekBase/TamClass.h"

namespace {

namespace Tam = Tamv6m2p4i30t0;
using namespace ViewResources;
using Tam::ControlKind;
using Tam::ControlTemplate;
using Tam::DialogTemplate;
using Vek_1_1::String;
namespace Style = Tam::ControlStyle;

// Static text of fixed height 10. The default id -1 marks a label that no code needs to address
// and may therefore occur many times in one dialog; a label that must be found at run time, such
// as a unit or a row that starts hidden, gets an id of its own through the last parameter.
ControlTemplate label(const wchar_t* text, int x, int y, int w, std::uint32_t style = 0, int id = -1)
{
    return {id, ControlKind::Static, String(text), x, y, w, 10, style};
}
// Edit box of fixed height 14 that by default only displays a value. A style passed in replaces
// the default instead of adding to it, which is why the hidden deviation fields repeat kDisabled
// and kReadOnly beside the hidden flag; passing the hidden flag alone would make them editable
// once shown.
ControlTemplate field(int id, int x, int y, int w, std::uint32_t style = Style::kDisabled | Style::kReadOnly)
{
    return {id, ControlKind::Edit, String(L""), x, y, w, 14, style};
}

// Shared by the markers list and the history list. With sorting requested, a row's index need not
// match the order in which rows were inserted, so code that fills or reads these lists should not
// equate the two.
constexpr std::uint32_t kReportList = Style::kSingleSelection | Style::kSortAscending;

// Push button of the sequence editor and splitter, fixed at 36 by 20, so the caller's x positions
// set the gaps: in the editor 7 and 46 leave 3 units between two buttons (7 + 36 = 43), in the
// splitter 417 and 457 leave 4. The OK, Cancel and similar buttons are 50 by 14 and are therefore
// written out in full.
ControlTemplate button(int id, const wchar_t* text, int x, int y)
{
    return {id, ControlKind::Button, String(text), x, y, 36, 20, 0};
}

// Each entry holds name, title, width, height and control list; each control holds id, kind, text,
// x, y, width, height and style. Rows of labels and fields are 20 units apart, with the label 2
// units lower than its field so that both share a centre line: a field at y 7 with height 14 and a
// label at y 9 with height 10 both centre on 14. An id may return in another template, as
// IDC_FRAME_NO does in editor and splitter, but within one dialog it has to be unique, apart from
// -1.
std::vector<DialogTemplate> templates()
{
    // For controls that are part of the layout but start invisible: the 3D and 2D deviation rows
    // of the marker page and the splitter's area for delete buttons. Label, field and unit of a
    // deviation row have separate ids, so all three have to be shown together.
    const std::uint32_t hidden = Style::kHidden;
    return {
        {String(L"DLGSEQUENCEEDITOR"), String(L""), 469, 72,
         {{IDC_SLIDER_FRAME_RANGE, ControlKind::Slider, String(L""), 0, 22, 468, 23, 0},
          button(IDC_BUTTON_FRAME_BACK, L"<", 7, 47), button(IDC_BUTTON_FRAME_FRONT, L">", 46, 47),
          button(IDC_BUTTON_SELECTION, L"|___|", 105, 47), button(IDC_BUTTON_SELECTION_CLEAR, L"-", 144, 47),
          button(IDC_DELETE_FRAMES, L"x", 203, 47), button(IDC_CUT_OUT_FRAMES, L"C", 242, 47),
          {IDC_FRAME_NO, ControlKind::Static, String(L"0"), 78, 4, 28, 8, 0}, label(L"Frame No:", 8, 4, 60),
          {IDC_CHECK_SPLITTING_MODE, ControlKind::CheckBox, String(L"Splitting Mode"), 153, 5, 61, 10,
           Style::kAutoCheck}}},
        {String(L"DLGSEQUENCESPLITTER"), String(L""), 534, 72,
         {label(L"Frame No:", 8, 4, 60), {IDC_FRAME_NO, ControlKind::Static, String(L"0"), 78, 4, 28, 8, 0},
          {IDC_SLIDER_FRAME_RANGE, ControlKind::Slider, String(L""), 8, 21, 405, 23, 0},
          button(IDC_BUTTON_FRAME_BACK, L"<", 417, 18), button(IDC_BUTTON_FRAME_FRONT, L">", 457, 18),
          button(IDC_BUTTON_SPLIT_SEQUENCE, L"C", 497, 18),
          {IDC_AREA_DELETE_BUTTONS, ControlKind::Static, String(L""), 16, 47, 392, 20, hidden}}},
        {String(L"PROPERTYCONTAINER"), String(L"Properties"), 300, 260,
         {{IDC_PROPERTY_AREA, ControlKind::GroupBox, String(L""), 7, 7, 286, 222, 0},
          {Tam::DialogId::Ok, ControlKind::Button, String(L"OK"), 79, 237, 50, 14, Style::kDefaultButton},
          {Tam::DialogId::Cancel, ControlKind::Button, String(L"Cancel"), 133, 237, 50, 14, 0},
          {IDC_GET, ControlKind::Button, String(L"Get"), 187, 237, 50, 14, 0},
          {IDC_SET, ControlKind::Button, String(L"Apply"), 241, 237, 50, 14, 0}}},
        {String(L"MARKERSPAGE"), String(L"Statistics"), 280, 200,
         {label(L"Marker Definition File:", 7, 9, 90),
          {IDC_MARKERS_READ, ControlKind::Button, String(L"Read"), 170, 7, 50, 14, 0},
          {IDC_MARKERS_WRITE, ControlKind::Button, String(L"Write"), 223, 7, 50, 14, 0},
          {IDC_MARKERS_LIST, ControlKind::ListView, String(L""), 7, 27, 266, 166, kReportList}}},
        {String(L"MARKERPAGE"), String(L"Position"), 280, 200,
         {label(L"Name:", 7, 9, 80), field(IDC_MARKER_NAME, 90, 7, 160),
          label(L"Position:", 7, 29, 80), field(IDC_MARKER_POS, 90, 27, 160),
          label(L"[m]", 254, 29, 20, 0, IDC_MARKER_POS_UNIT),
          label(L"Measurements:", 7, 49, 80), field(IDC_MARKER_NMEAS, 90, 47, 160),
          label(L"Standard Deviation:", 7, 69, 80), field(IDC_MARKER_ACC, 90, 67, 160),
          label(L"[m]", 254, 69, 20, 0, IDC_MARKER_ACC_UNIT),
          label(L"Deviation 3D:", 7, 89, 80, hidden, IDC_MARKER_ERR3D_TXT),
          field(IDC_MARKER_ERR3D, 90, 87, 160, Style::kDisabled | Style::kReadOnly | hidden),
          label(L"[m]", 254, 89, 20, hidden, IDC_MARKER_ERR3D_UNIT),
          label(L"Deviation 2D:", 7, 109, 80, hidden, IDC_MARKER_ERR2D_TXT),
          field(IDC_MARKER_ERR2D, 90, 107, 160, Style::kDisabled | Style::kReadOnly | hidden),
          label(L"[pixel]", 254, 109, 20, hidden, IDC_MARKER_ERR2D_UNIT)}},
        {String(L"SEQUENCEPREVIEWPAGE"), String(L"Preview"), 280, 200, {}},
        {String(L"STATISTICSPAGE"), String(L"Statistics"), 280, 200,
         {label(L"Sensor Name:", 7, 9, 80), field(IDC_SENSOR_NAME, 90, 7, 180),
          label(L"Capture Time:", 7, 29, 80), field(IDC_RECORDING_TIME, 90, 27, 180),
          label(L"Number of Frames:", 7, 49, 80), field(IDC_NUMBER_FRAMES, 90, 47, 180),
          label(L"Measuring Points:", 7, 69, 80), field(IDC_NUMBER_MEASURING_POINTS, 90, 67, 180)}},
        {String(L"SEQUENCEPROPSPAGE"), String(L"Capture"), 280, 200, {}},
        {String(L"SEQUENCEHISTORYPAGE"), String(L"History"), 280, 200,
         {{IDC_HISTORY, ControlKind::ListView, String(L""), 7, 7, 266, 186, kReportList}}},
        {String(L"DLGVIRTUALSCANSCREATION"), String(L"Create Virtual Scans"), 207, 240,
         {label(L"Number of Scans:", 7, 9, 70),
          {IDC_VSCANS_COUNT, ControlKind::Edit, String(L""), 80, 7, 90, 14, Style::kDigitsOnly},
          {IDC_VSCANS_COUNT_INFO, ControlKind::Icon, String(L""), 178, 7, 16, 16, 0},
          label(L"Basename:", 7, 29, 70), {IDC_VSCANS_BASE_NAME, ControlKind::Edit, String(L""), 80, 27, 113, 14, 0},
          label(L"Point source:", 7, 49, 70),
          {IDC_VSCANS_POINTS_FROM, ControlKind::ComboBox, String(L""), 80, 47, 113, 60, 0},
          {-1, ControlKind::GroupBox, String(L"Resolution"), 7, 70, 193, 80, 0},
          {IDC_VSCANS_SLIDER_RESOLUTION, ControlKind::Slider, String(L""), 14, 82, 179, 20, 0},
          label(L"Low", 14, 104, 30), label(L"High", 163, 104, 30),
          label(L"Scan Size:", 14, 124, 50),
          {IDC_VSCANS_NUMCOLS, ControlKind::Edit, String(L""), 66, 122, 45, 14,
           Style::kReadOnly | Style::kDisabled | Style::kDigitsOnly},
          label(L"x", 114, 124, 8),
          {IDC_VSCANS_NUMROWS, ControlKind::Edit, String(L""), 124, 122, 45, 14,
           Style::kReadOnly | Style::kDisabled | Style::kDigitsOnly},
          label(L"[pt]", 173, 124, 20),
          {-1, ControlKind::GroupBox, String(L"Point Interpolation"), 7, 158, 193, 40, 0},
          {IDC_VSCANS_INTERPOLATE, ControlKind::CheckBox, String(L"Enable Point Interpolation"), 14, 174, 170, 10,
           Style::kAutoCheck},
          {Tam::DialogId::Ok, ControlKind::Button, String(L"OK"), 96, 219, 50, 14, Style::kDefaultButton},
          {Tam::DialogId::Cancel, ControlKind::Button, String(L"Cancel"), 150, 219, 50, 14, 0}}},
    };
}

// The variable exists for its initialiser, which runs once during the library's static
// initialisation, before any dialog can be opened; its value carries no information. Since the
// order of initialisation between source files is not fixed, nothing called from here may depend
// on a global object of another file having been constructed already.
const bool g_resourcesAdded = [] {
    Vek_1_1::Module& module = PluginServices::resourceModule();
    // The loop keeps the temporary vector alive until it ends, and the non-const reference lets
    // each template be moved out instead of copied with all its controls.
    for (DialogTemplate& t : templates()) Tam::DialogTemplates::add(&module, std::move(t));
    // Texts with placeholders are format strings for the code that loads them, so an edit must
    // keep the number, order and type of the placeholders. IDS_DELETED_FRAMES takes two integers,
    // the first and the last frame, while IDS_DELETED_FRAME takes one.
    const struct {
        unsigned id;
        const wchar_t* text;
    } strings[] = {
        {IDS_HISTORY_DATE, L"Date"},
        {IDS_HISTORY_DETAILS, L"Details"},
        {IDS_HISTORY_OPERATION, L"Operation"},
        {IDS_PROGRESS_VIRTUAL_SCANS, L"Creating Virtual Scans..."},
        {IDS_CREATE_VIRTUAL_SCANS_SUCC, L"Successfully added virtual scans to the 'VirtualScans' folder."},
        {IDS_VSCANS_ONE_SCAN, L"Scan %s"},
        {IDS_VSCANS_ALL_SCANS, L"All Scans in Project"},
        {IDS_VSCANS_INFO, L"Virtual scans are created on equidistant positions on the Orvandine scan path. Choose "
                          L"the number of virtual scans to create here."},
        {IDS_MARKER_FILES_EXIST, L"%ls exists already. Replace the marker files of that name?"},
        {IDS_BUTTON_CUT_OUT, L"Cut off selected frames from scan and create a new scan of them."},
        {IDS_BUTTON_FRAME_BACK, L"Go to previous frame."},
        {IDS_BUTTON_FRAME_FRONT, L"Go to next frame."},
        {IDS_BUTTON_SELECTION, L"Start selection of frames."},
        {IDS_BUTTON_SELECTION_CLEAR, L"Clear selection of frames."},
        {IDS_BUTTON_DELETE_FRAMES, L"Delete selected frames / current frame at slider."},
        {IDS_DELETED_FRAMES, L"Successfully deleted frames %d to %d from scan."},
        {IDS_DELETED_FRAME, L"Successfully deleted frame %d from scan."},
        {IDS_DELETE_FRAMES_FAILED, L"Failed deleting frames %d to %d from scan."},
        {IDS_DELETE_FRAME_FAILED, L"Failed deleting frame %d from scan."},
        {IDS_CUT_FRAMES, L"Successfully cut off frames %d to %d to a new scan."},
        {IDS_CUT_FRAMES_FAILED, L"Failed cutting off frames %d to %d to a new scan."},
        {IDS_BUTTON_SPLIT_SEQUENCE, L"Split scan at current slider position."},
        {IDS_DELETE_SCAN_TOOLTIP, L"Delete %ls"},
        {IDS_SEQUENCE_SPLITTER_VIEW_TITLE, L"Split %ls"},
        {IDS_CONFIRM_DELETE_FRAMES, L"Delete frames %d to %d from the scan?\n\nYes: delete them with their scan data. "
                                    L"No: delete them and keep their scan data in the project's scan store. "
                                    L"Cancel: delete nothing."},
        {IDS_CONFIRM_CUT_FRAMES, L"Cut off frames %d to %d into a new scan?"},
    };
    for (const auto& s : strings) module.addStringResource(s.id, String(s.text));
    return true;
}();

} // namespace
