/*
 * Turns the label keys of the printed reports into texts from the plug-in's string table. One
 * fixed list pairs keys with numeric ids, and the id is what goes to the resource module; the
 * texts themselves are not kept here. A lookup by key walks that list, loads the string and treats
 * an unknown key and an empty text alike. The bulk path takes its labels from the caller, does not
 * consult the list, and writes the loaded texts into an attribute container. Nothing has to be set
 * up first, and texts are loaded anew at each call.
 */
#include "src/Calibration/ReportLabels.h"

#include "src/Base/PluginServices.h"
#include "src/Base/VgLogging.h"

#include "TamLib/Attr.h"

using Vek_1_1::String;

namespace ReportLabels {

// Hands out a reference to one shared vector, so callers neither copy nor free it, and pointers to
// its rows stay valid until the program exits. The order of the rows matters to text() only if a
// key is listed twice: the earlier row then wins.
const std::vector<Label>& table()
{
    // Built on the first call; the language runs this initialisation once, even when several
    // threads arrive together. The keys are string literals, so the raw pointers in Label do not
    // dangle. The ids do not run on from group to group: 53431 is followed by 53640, and the last
    // group starts again at 53440. A new row therefore needs the id of its own string-table entry,
    // not simply the number after the row above.
    static const std::vector<Label> labels{
        // Every report's title block and summary.
        {L"IDS_REPORT_SCANNER", 53400},
        {L"IDS_REPORT_SERIAL", 53401},
        {L"IDS_REPORT_DATE", 53402},
        {L"IDS_REPORT_OPERATOR", 53403},
        {L"IDS_REPORT_SOFTWARE", 53404},
        {L"IDS_REPORT_VERDICT", 53405},
        {L"IDS_REPORT_PASSED", 53406},
        {L"IDS_REPORT_FAILED", 53407},
        {L"IDS_REPORT_INCOMPLETE", 53408},
        {L"IDS_REPORT_SUMMARY", 53409},
        {L"IDS_REPORT_FIGURE", 53410},
        {L"IDS_REPORT_VALUE", 53411},
        {L"IDS_REPORT_LIMIT", 53412},
        {L"IDS_REPORT_CHECK", 53413},
        {L"IDS_REPORT_WITHIN", 53414},
        {L"IDS_REPORT_BEYOND", 53415},
        {L"IDS_REPORT_AT_MOST", 53416},
        {L"IDS_REPORT_AT_LEAST", 53417},
        {L"IDS_REPORT_NOT_RECORDED", 53418},
        {L"IDS_REPORT_MISSING", 53419},
        {L"IDS_REPORT_DETAILS", 53420},
        {L"IDS_REPORT_NO_PICTURE", 53421},
        {L"IDS_REPORT_ERROR", 53422},
        {L"IDS_REPORT_NO_LIMIT", 53423},
        {L"IDS_REPORT_NOT_COMPUTED", 53424},
        {L"IDS_REPORT_INCOMPLETE_NOTE", 53425},
        {L"IDS_REPORT_SCANNER_MODEL", 53426},
        {L"IDS_REPORT_COUNT", 53427},
        {L"IDS_REPORT_MEAN", 53428},
        {L"IDS_REPORT_MIN", 53429},
        {L"IDS_REPORT_MAX", 53430},
        {L"IDS_REPORT_INDEX", 53431},
        // The quality-check report and certificates.
        {L"IDS_FQC_TITLE", 53640},
        {L"IDS_FQC_CERTIFICATE", 53641},
        {L"IDS_FQC_CERTIFIED_ACCURACY", 53642},
        {L"IDS_FQC_STATEMENT_PASSED", 53643},
        {L"IDS_FQC_STATEMENT_FAILED", 53644},
        {L"IDS_FQC_LARGEST_DISTANCE", 53645},
        {L"IDS_FQC_LARGEST_DISTANCE_X", 53646},
        {L"IDS_FQC_LARGEST_MARKER", 53647},
        {L"IDS_FQC_PLANE_RMS", 53648},
        {L"IDS_FQC_PLANE_POINTS", 53649},
        {L"IDS_FQC_FRAMES", 53650},
        {L"IDS_FQC_DISTANCES", 53651},
        {L"IDS_FQC_MARKERS", 53652},
        {L"IDS_FQC_WALLS", 53653},
        {L"IDS_FQC_FRAME_WISE", 53654},
        {L"IDS_FQC_FILES", 53655},
        {L"IDS_FQC_SETTINGS", 53656},
        {L"IDS_FQC_FROM", 53657},
        {L"IDS_FQC_TO", 53658},
        {L"IDS_FQC_NOMINAL", 53659},
        {L"IDS_FQC_MEASURED", 53660},
        {L"IDS_FQC_ERROR", 53661},
        {L"IDS_FQC_MEASUREMENTS", 53662},
        {L"IDS_FQC_MARKER", 53663},
        {L"IDS_FQC_POSITION", 53664},
        {L"IDS_FQC_ACCURACY", 53665},
        {L"IDS_FQC_WALL", 53666},
        {L"IDS_FQC_PAIR", 53667},
        {L"IDS_FQC_FRAME_COUNT", 53668},
        {L"IDS_FQC_STDDEV", 53669},
        {L"IDS_FQC_LARGEST", 53670},
        {L"IDS_FQC_RECORDING", 53671},
        {L"IDS_FQC_RECORDING_DATE", 53672},
        {L"IDS_FQC_MARKER_FILE", 53673},
        {L"IDS_FQC_NOT_CHECKED", 53674},
        {L"IDS_FQC_NO_PAIR", 53675},
        {L"IDS_FQC_NO_MARKER", 53676},
        {L"IDS_FQC_NO_WALL", 53677},
        {L"IDS_FQC_NOT_MEASURED", 53678},
        {L"IDS_FQC_MARKER_MISSING", 53679},
        {L"IDS_FQC_NO_FRAME", 53680},
        {L"IDS_FQC_EMPTY", 53681},
        {L"IDS_FQC_REASON", 53682},
        {L"IDS_FQC_DISTANCE_PLOT", 53683},
        {L"IDS_FQC_FRAME_PLOT", 53684},
        {L"IDS_FQC_WALL_MAP", 53685},
        {L"IDS_FQC_NO_RECORDING", 53686},
        {L"IDS_FQC_TABLE_TITLE", 53690},
        {L"IDS_FQC_TABLE_SCANNERS", 53691},
        {L"IDS_FQC_TABLE_NO_RUNS", 53692},
        {L"IDS_FQC_TABLE_FAILED_RUNS", 53693},
        {L"IDS_FQC_TABLE_RUNS_PASSED", 53694},
        {L"IDS_FQC_TABLE_LARGEST_DISTANCE", 53695},
        {L"IDS_FQC_TABLE_LARGEST_RMS", 53696},
        {L"IDS_FQC_TABLE_RUNS", 53697},
        {L"IDS_FQC_TABLE_RUN", 53698},
        {L"IDS_FQC_TABLE_SEQUENCE_RMS", 53699},
        {L"IDS_FQC_REPORT_FILE", 53700},
        // The report kinds' own labels.
        {L"IDS_REPORT_FACTORY_SINGLE_TITLE", 53440},
        {L"IDS_REPORT_FACTORY_MULTI_TITLE", 53441},
        {L"IDS_REPORT_PROJECTOR_TITLE", 53442},
        {L"IDS_REPORT_RMS_OVERALL", 53443},
        {L"IDS_REPORT_RMS_COLOR", 53444},
        {L"IDS_REPORT_RMS_LEFT", 53445},
        {L"IDS_REPORT_RMS_RIGHT", 53446},
        {L"IDS_REPORT_VIEWS", 53447},
        {L"IDS_REPORT_BEFORE_BUNDLE", 53448},
        {L"IDS_REPORT_AFTER_BUNDLE", 53449},
        {L"IDS_REPORT_CAMERA", 53450},
        {L"IDS_REPORT_CAMERAS", 53451},
        {L"IDS_REPORT_SAVED", 53452},
        {L"IDS_REPORT_YES", 53453},
        {L"IDS_REPORT_NO", 53454},
        {L"IDS_REPORT_NOTES", 53455},
        {L"IDS_REPORT_RESIDUALS", 53456},
        {L"IDS_REPORT_COLOR_CAMERA", 53457},
        {L"IDS_REPORT_RIGHT_CAMERA", 53458},
        {L"IDS_REPORT_LEFT_CAMERA", 53459},
        {L"IDS_REPORT_RESIDUAL_CAPTION", 53460},
        {L"IDS_REPORT_NOT_SOLVED", 53461},
        {L"IDS_REPORT_ALL_VALUES", 53462},
        {L"IDS_REPORT_RUN_MESSAGE", 53463},
        {L"IDS_REPORT_BEAMS_CALIBRATED", 53464},
        {L"IDS_REPORT_BEAMS_PATTERN", 53465},
        {L"IDS_REPORT_PATTERN_SHARE", 53466},
        {L"IDS_REPORT_PROJ_RMS", 53467},
        {L"IDS_REPORT_PROJ_MAX", 53468},
        {L"IDS_REPORT_PROJ_BEAMS", 53469},
        {L"IDS_REPORT_PROJ_POSITION", 53470},
        {L"IDS_REPORT_DOE_PAIRS", 53471},
        {L"IDS_REPORT_DOE_RMS_X", 53472},
        {L"IDS_REPORT_DOE_RMS_Y", 53473},
        {L"IDS_REPORT_CROSS_CENTRE", 53474},
        {L"IDS_REPORT_CROSS_ARMS", 53475},
        {L"IDS_REPORT_STEP_CENTRE", 53476},
        {L"IDS_REPORT_STEP_CROSS", 53477},
        {L"IDS_REPORT_STEP_TABLE", 53478},
        {L"IDS_REPORT_BEAM_RESIDUALS", 53479},
        {L"IDS_REPORT_BEAM_LINES", 53480},
        {L"IDS_REPORT_NOT_REACHED", 53481},
        {L"IDS_REPORT_PLANE_CHANGE", 53482},
        {L"IDS_REPORT_PLANARITY_CHANGE", 53483},
        {L"IDS_REPORT_PROJ_ERROR_END", 53484},
        {L"IDS_REPORT_CORRECTIONS", 53485},
        {L"IDS_REPORT_CORRECTION_ROT_X", 53486},
        {L"IDS_REPORT_CORRECTION_ROT_Y", 53487},
        {L"IDS_REPORT_CORRECTION_TRANS_X", 53488},
        {L"IDS_REPORT_CORRECTION_TRANS_Y", 53489},
        {L"IDS_REPORT_STAGE", 53490},
        {L"IDS_REPORT_STAGES", 53491},
        {L"IDS_REPORT_PLANARITY_PICTURE", 53492},
        {L"IDS_REPORT_PROJECTOR_PICTURE", 53493},
        {L"IDS_REPORT_FRAMES_RECORDED", 53494},
        {L"IDS_REPORT_FRAMES_USED", 53495},
        {L"IDS_REPORT_NOT_MEASURED", 53496},
        {L"IDS_REPORT_PLANARITY_MEAN", 53497},
        {L"IDS_REPORT_PROJ_ERROR", 53498},
        {L"IDS_REPORT_VIEW_DISTANCES", 53499},
        {L"IDS_REPORT_NOT_COMPARED", 53500},
        {L"IDS_REPORT_PLANE_MEAN", 53501},
    };
    return labels;
}

// A linear search followed by at most one resource load. For L"IDS_REPORT_SERIAL" the loop passes
// the first row, matches the second and loads entry 53401.
std::optional<String> text(std::wstring_view key)
{
    for (const Label& label : table()) {
        // Compares characters, not pointers, because one side is a string_view. The match is exact
        // and includes case, so L"ids_report_date" finds no row.
        if (key != label.key) continue;
        String found = String::loadFromResource(label.id, &PluginServices::resourceModule());
        // Leaving the loop instead of returning sends an empty text to the same log line and
        // nullopt as an unknown key.
        if (found.isEmpty()) break;
        return found;
    }
    // A string_view need not end in a null character, so the key is copied into a wstring before
    // it is formatted as a C string.
    KYR_LOG(1, L"Report label %s has no text.", String(std::wstring(key)).c_str());
    return std::nullopt;
}

// The rows may be table(), a part of it or labels of the caller's own; keys are not checked
// against table(). Unlike text(), this logs nothing and does not skip an empty string. The key
// pointers must stay valid for the length of the call.
void addTo(Tamv6m2p4i30t0::AttrContainer& data, const std::vector<Label>& labels)
{
    for (const Label& label : labels) {
        const String key(label.key);
        const String value = String::loadFromResource(label.id, &PluginServices::resourceModule());
        // An existing attribute keeps its object and just gets the new text. The continue then
        // matters: without it a second attribute would be added under the same name.
        if (auto* existing = data.findAttr<Tamv6m2p4i30t0::Attr<String>>(key)) {
            existing->assign(value);
            continue;
        }
        Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Attribute> attribute(new Tamv6m2p4i30t0::CustAttr<String>());
        // The cast relies on the line above having created exactly this type, so the two lines
        // must change together. The text is set before the attribute joins the container, which
        // therefore never holds it without its text.
        static_cast<Tamv6m2p4i30t0::CustAttr<String>*>(attribute.get())->assign(value);
        data.addAttribute(attribute, key);
    }
}

} // namespace ReportLabels
