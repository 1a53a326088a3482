#include "src/Calibration/ReportLabels.h"

#include "src/Base/PluginServices.h"
#include "src/Base/VgLogging.h"

#include "TamLib/Attr.h"

using Vek_1_1::String;

namespace ReportLabels {

const std::vector<Label>& table()
{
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
        {L"IDS_FQC_TITLE", 53440},
        {L"IDS_FQC_CERTIFICATE", 53441},
        {L"IDS_FQC_CERTIFIED_ACCURACY", 53442},
        {L"IDS_FQC_STATEMENT_PASSED", 53443},
        {L"IDS_FQC_STATEMENT_FAILED", 53444},
        {L"IDS_FQC_LARGEST_DISTANCE", 53445},
        {L"IDS_FQC_LARGEST_DISTANCE_X", 53446},
        {L"IDS_FQC_LARGEST_MARKER", 53447},
        {L"IDS_FQC_PLANE_RMS", 53448},
        {L"IDS_FQC_PLANE_POINTS", 53449},
        {L"IDS_FQC_FRAMES", 53450},
        {L"IDS_FQC_DISTANCES", 53451},
        {L"IDS_FQC_MARKERS", 53452},
        {L"IDS_FQC_WALLS", 53453},
        {L"IDS_FQC_FRAME_WISE", 53454},
        {L"IDS_FQC_FILES", 53455},
        {L"IDS_FQC_SETTINGS", 53456},
        {L"IDS_FQC_FROM", 53457},
        {L"IDS_FQC_TO", 53458},
        {L"IDS_FQC_NOMINAL", 53459},
        {L"IDS_FQC_MEASURED", 53460},
        {L"IDS_FQC_ERROR", 53461},
        {L"IDS_FQC_MEASUREMENTS", 53462},
        {L"IDS_FQC_MARKER", 53463},
        {L"IDS_FQC_POSITION", 53464},
        {L"IDS_FQC_ACCURACY", 53465},
        {L"IDS_FQC_WALL", 53466},
        {L"IDS_FQC_PAIR", 53467},
        {L"IDS_FQC_FRAME_COUNT", 53468},
        {L"IDS_FQC_STDDEV", 53469},
        {L"IDS_FQC_LARGEST", 53470},
        {L"IDS_FQC_RECORDING", 53471},
        {L"IDS_FQC_RECORDING_DATE", 53472},
        {L"IDS_FQC_MARKER_FILE", 53473},
        {L"IDS_FQC_NOT_CHECKED", 53474},
        {L"IDS_FQC_NO_PAIR", 53475},
        {L"IDS_FQC_NO_MARKER", 53476},
        {L"IDS_FQC_NO_WALL", 53477},
        {L"IDS_FQC_NOT_MEASURED", 53478},
        {L"IDS_FQC_MARKER_MISSING", 53479},
        {L"IDS_FQC_NO_FRAME", 53480},
        {L"IDS_FQC_EMPTY", 53481},
        {L"IDS_FQC_REASON", 53482},
        {L"IDS_FQC_DISTANCE_PLOT", 53483},
        {L"IDS_FQC_FRAME_PLOT", 53484},
        {L"IDS_FQC_WALL_MAP", 53485},
        {L"IDS_FQC_NO_RECORDING", 53486},
        {L"IDS_FQC_TABLE_TITLE", 53490},
        {L"IDS_FQC_TABLE_SCANNERS", 53491},
        {L"IDS_FQC_TABLE_NO_RUNS", 53492},
        {L"IDS_FQC_TABLE_FAILED_RUNS", 53493},
        {L"IDS_FQC_TABLE_RUNS_PASSED", 53494},
        {L"IDS_FQC_TABLE_LARGEST_DISTANCE", 53495},
        {L"IDS_FQC_TABLE_LARGEST_RMS", 53496},
        {L"IDS_FQC_TABLE_RUNS", 53497},
        {L"IDS_FQC_TABLE_RUN", 53498},
        {L"IDS_FQC_TABLE_SEQUENCE_RMS", 53499},
        {L"IDS_FQC_REPORT_FILE", 53500},
    };
    return labels;
}

std::optional<String> text(std::wstring_view key)
{
    for (const Label& label : table()) {
        if (key != label.key) continue;
        String found = String::loadFromResource(label.id, &PluginServices::resourceModule());
        if (found.isEmpty()) break;
        return found;
    }
    KYR_LOG(1, L"Report label %s has no text.", String(std::wstring(key)).c_str());
    return std::nullopt;
}

void addTo(Tamv6m2p4i30t0::AttrContainer& data, const std::vector<Label>& labels)
{
    for (const Label& label : labels) {
        const String key(label.key);
        const String value = String::loadFromResource(label.id, &PluginServices::resourceModule());
        if (auto* existing = data.findAttr<Tamv6m2p4i30t0::Attr<String>>(key)) {
            existing->assign(value);
            continue;
        }
        Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Attribute> attribute(new Tamv6m2p4i30t0::CustAttr<String>());
        static_cast<Tamv6m2p4i30t0::CustAttr<String>*>(attribute.get())->assign(value);
        data.addAttribute(attribute, key);
    }
}

} // namespace ReportLabels
