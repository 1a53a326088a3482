/*
 * Condenses many check reports into one container tree, writes it as XML and has that converted to
 * HTML and then PDF. For each report figuresOf finds the largest pair error and plane RMS, where
 * NaN means no figure and infinity an unmeasured pair; setNumber turns the first into an absent
 * attribute and the second into the text "inf". tableDocumentData collects the totals in the same
 * pass that adds the runs. writeTableDocument makes its outputs in a fixed order, as each
 * conversion reads the file made before it, and stops at the first failure.
 */
#include "src/Production/QualityReportTableDocument.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/LocalTime.h"
#include "src/Base/ReportXml.h"
#include "src/Base/VgCalibrationReport.h"
#include "src/Base/VgLogging.h"
#include "src/Calibration/ReportTools.h"
#include "src/Calibration/XmlConverter.h"
#include "src/Production/FinalQualityCheck.h"

#include "TamLib/Attr.h"
#include "TamLib/HostSystem.h"

#include <cmath>
#include <set>
#include <string>

namespace Tam = Tamv6m2p4i30t0;
namespace fs = std::filesystem;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace Production {

namespace {

using Container = SmartPtr<Tam::AttrContainer>;

String text(const Tam::AttrContainer& c, const wchar_t* key)
{
    const auto* a = c.findAttr<Tam::Attr<String>>(String(key));
    return a ? a->value() : String();
}

// A number stored as double or integer; NaN when missing.
double number(const Tam::AttrContainer* c, const wchar_t* key)
{
    // A null container counts as missing, so callers can pass the result of getField directly. NaN
    // rather than 0 keeps an absent figure apart from a true zero.
    if (!c) return std::nan("");
    if (const auto* a = c->findAttr<Tam::Attr<double>>(String(key))) return a->value();
    if (const auto* a = c->findAttr<Tam::Attr<int>>(String(key))) return a->value();
    if (const auto* a = c->findAttr<Tam::Attr<unsigned int>>(String(key))) return a->value();
    return std::nan("");
}


Container newContainer(const String& name)
{
    Container c(new Tam::AttrContainer());
    c->init(Tam::CreateType::Default, nullptr);
    c->setName(name, 0);
    return c;
}

// Renames the child to the name it is filed under, so the container's own name and its field name
// agree.
void addChild(Tam::AttrContainer& parent, const Container& child, const String& name)
{
    child->setName(name, 0);
    parent.addField(child, name, 16);
}

// The largest of a run's figures; NaN when it has none, +inf when one was not measured.
struct RunFigures {
    double largestPairErrorMm = std::nan("");
    double largestPlaneRmsMm = std::nan("");
    double planeRmsLimitMm = std::nan("");
    int pairs = 0, planes = 0;
};

RunFigures figuresOf(const Tam::AttrContainer& report)
{
    RunFigures f;
    // Takes b when nothing has been found yet and otherwise ignores a NaN b, because comparisons
    // with NaN are false: (NaN, 0.4) and (0.4, NaN) both give 0.4. Infinity beats every finite
    // value, so one unmeasured pair decides the run's figure.
    const auto larger = [](double a, double b) { return std::isnan(a) || b > a ? b : a; };
    if (const Tam::AttrContainer* pairs = report.getField(String(L"MarkerDistances")))
        for (const Tam::AttrContainer::Field& p : pairs->fields()) {
            if (!p.container) continue;
            ++f.pairs;
            const double measured = number(p.container.get(), L"Measurement-m");
            const double nominal = number(p.container.get(), L"NominalValue-m");
            // The size of the error without its sign: nominal 2.0 and measured 2.0008 give about
            // 0.8. A missing nominal value makes the error NaN, which larger passes over, though
            // the pair is still counted.
            const double error = measured < 0.0 || std::isnan(measured) ? INFINITY : std::abs(measured - nominal) * 1000.0;
            f.largestPairErrorMm = larger(f.largestPairErrorMm, error);
        }
    for (const Tam::AttrContainer::Field& p : report.fields()) {
        // Matches by prefix, so each container whose name begins with Plane counts, whatever its
        // number.
        if (!p.container || std::wstring(p.name.view()).rfind(L"Plane", 0) != 0) continue;
        ++f.planes;
        f.largestPlaneRmsMm = larger(f.largestPlaneRmsMm, number(p.container.get(), L"PlaneRMS-mm"));
        // Overwritten by each plane, so the last one's limit stands for the run.
        f.planeRmsLimitMm = number(p.container.get(), L"PlaneRMSMax-mm");
    }
    return f;
}

void setNumber(Tam::AttrContainer& c, const wchar_t* key, double value)
{
    // A figure that is missing stays out; one that could not be measured says so.
    if (std::isnan(value)) return;
    // An infinite figure is stored as a String attribute, so a reader of this key must expect
    // either text or a double.
    if (std::isinf(value))
        setAttrValue<String>(c, String(key), String(L"inf"));
    else
        setAttrValue<double>(c, String(key), value);
}

} // namespace

// Builds the root with its title data, adds one Run child per report and sets the totals last,
// since they are known only after the loop.
Container tableDocumentData(const std::vector<TabulatedReport>& reports, const fs::path& folder)
{
    const Container root = newContainer(String(L"FQCReportTable"));
    setAttrValue<String>(*root, String(L"Date"), KyrTime::formatLocal(std::chrono::system_clock::now(), "%Y-%m-%d %H:%M"));
    setAttrValue<String>(*root, String(L"Username"), userDisplayName());
    setAttrValue<String>(*root, String(L"QuarnVersion"), VgCalibrationReport::hostVersion());
    setAttrValue<String>(*root, String(L"Folder"), String(folder.wstring()));
    int passed = 0;
    std::set<std::wstring> sensors;
    double largestPair = std::nan(""), largestRms = std::nan(""), rmsLimit = std::nan(""), pairLimit = std::nan("");
    int index = 0;
    for (const TabulatedReport& report : reports) {
        // An entry without a container is passed over entirely: it takes no index and does not
        // count as a run.
        if (!report.root) continue;
        const Tam::AttrContainer& r = *report.root;
        const bool ok = text(r, L"Success") == String(L"true");
        passed += ok;
        // A set, so repeated serials count once. Reports without a serial share the empty string
        // and together count as one scanner.
        sensors.insert(std::wstring(text(r, L"Sensor").view()));
        const RunFigures f = figuresOf(r);
        const Container run = newContainer(String(L"Run"));
        setAttrValue<int>(*run, String(L"Index"), index + 1);
        // Missing texts are stored as empty strings, whereas missing numbers are left out by
        // setNumber.
        for (const wchar_t* key : {L"Sensor", L"Date", L"Recording-Date", L"Success", L"Error"})
            setAttrValue<String>(*run, String(key), text(r, key));
        setNumber(*run, L"LargestDistanceError-mm", f.largestPairErrorMm);
        setNumber(*run, L"LargestPlaneRMS-mm", f.largestPlaneRmsMm);
        setNumber(*run, L"Frames", number(&r, L"Frames"));
        // Converted to millimetres; a missing value stays NaN through the multiplication and is
        // left out.
        setNumber(*run, L"OptimizeScans-RMS-mm", number(&r, L"OptimizeScans-RMS") * 1000.0);
        std::error_code ec;
        // When no relative path can be formed, the error code is set and the path is stored as it
        // was given.
        const fs::path relative = fs::relative(report.file, folder, ec);
        setAttrValue<String>(*run, String(L"File"), String((ec ? report.file : relative).wstring()));
        // The first child has no number but Index starts at 1, so the third run is named Run2 and
        // has Index 3.
        addChild(*root, run, index == 0 ? String(L"Run") : String(L"Run") + String(std::to_wstring(index)));
        ++index;
        const auto larger = [](double a, double b) { return std::isnan(a) || b > a ? b : a; };
        if (!std::isnan(f.largestPairErrorMm)) largestPair = larger(largestPair, f.largestPairErrorMm);
        if (!std::isnan(f.largestPlaneRmsMm)) largestRms = larger(largestRms, f.largestPlaneRmsMm);
        // The limits are not maxima: the last report that states one supplies it, and a report
        // without one leaves the earlier value.
        if (!std::isnan(f.planeRmsLimitMm)) rmsLimit = f.planeRmsLimitMm;
        const double limit = number(r.getField(String(L"Tolerances")), L"MaxDistError-mm");
        if (!std::isnan(limit)) pairLimit = limit;
    }
    setAttrValue<int>(*root, String(L"Runs"), index);
    setAttrValue<int>(*root, String(L"RunsPassed"), passed);
    setAttrValue<int>(*root, String(L"Scanners"), static_cast<int>(sensors.size()));
    // The title can name a scanner only when all the runs share one serial.
    if (sensors.size() == 1) setAttrValue<String>(*root, String(L"Sensor"), String(*sensors.begin()));
    // Requires at least one run, as 0 passed of 0 would otherwise count as success.
    setAttrValue<String>(*root, String(L"Success"), String(index > 0 && passed == index ? L"true" : L"false"));
    setNumber(*root, L"LargestDistanceError-mm", largestPair);
    setNumber(*root, L"MaxDistError-mm", pairLimit);
    setNumber(*root, L"LargestPlaneRMS-mm", largestRms);
    setNumber(*root, L"PlaneRMSMax-mm", rmsLimit);
    return root;
}

bool writeTableDocument(const std::vector<TabulatedReport>& reports, const fs::path& table)
{
    const fs::path folder = table.parent_path();
    const fs::path base = folder / (table.stem().string() + "Table");
    const fs::path xml = fs::path(base).replace_extension("xml");
    const fs::path html = fs::path(base).replace_extension("htm");
    const fs::path pdf = fs::path(base).replace_extension("pdf");
    // The data is built and written in one step; on failure no conversion is tried, because both
    // depend on this file.
    if (ReportXml::writeFile(*tableDocumentData(reports, folder), xml) != 0) {
        KYR_LOG(1, L"The run table's document %ls could not be written.", xml.wstring().c_str());
        return false;
    }
    XmlConverter converter;
    const fs::path sheet = ReportTools::toolsFolder() / "XSLTReports" / "OrvandineFQC" / "FQCTable.xsl";
    // A failure here leaves the XML in place and skips the PDF, which is made from the HTML.
    if (converter.applyXSLT(String(xml.wstring()), String(sheet.wstring()), String(html.wstring())) != 0) return false;
    return converter.convertHtmlToPDF(String(html.wstring()), String(pdf.wstring()), true, String(L"")) == 0;
}

} // namespace Production
