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
