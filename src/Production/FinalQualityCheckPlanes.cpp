// The plane analysis of the final quality check: per wall of the plane file,
// the scan points under a brush drawn in rings inside the wall's marker
// polygon, a least-squares plane through them, its RMS and point count
// against the tolerances.
#include "src/Base/AttrAccess.h"
#include "src/Base/PluginOption.h"
#include "src/Base/VgLogging.h"
#include "src/DataStructures/CalibrationRecordingOf.h"
#include "src/DataStructures/Videogrammetry.h"
#include "src/Production/WallFit.h"
#include "src/Production/FinalQualityCheck.h"
#include "src/Production/QualityCheckFiles.h"
#include "src/Production/QualityReport.h"
#include "src/Production/QualityReportPictures.h"
#include "src/Processing/UnloadScans.h"

#include "KyrFile/KyrFile.h"
#include "TamLib/Attr.h"
#include "TamLib/Models.h"
#include "TamLib/ObjectVisitor.h"
#include "TamLib/SyncMessageBox.h"

#include <cmath>
#include <filesystem>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace Production {

namespace {

// Fits a plane to each wall of the plane file and tests how flat and how well covered it is. The
// outer planeAnalysis reads the file, checks each entry and holds the scans in memory; the inner
// one looks up the corner markers, has the wall fitted and writes its entry. Failures gather in
// the shared verdict, while the report's overall "Success" and "Error" are rewritten after each
// analysed plane. Walls that could not be analysed are therefore collected and reported after the
// loop, where no later plane can overwrite them.
constexpr double kMaxBrush = 10.0;  // metres: brush and border of a wall

// Gives the fallback when the container yields no attribute of type T under the key, so an entry
// may leave out brush or border.
template <class T>
T typedOr(const Tam::AttrContainer& c, const wchar_t* key, const T& fallback)
{
    const auto* a = c.findAttr<Tam::Attr<T>>(String(key));
    return a ? a->value() : fallback;
}

// The scans at or below `top` (the sequence scan): the sequence's point cloud
// (the selection formula counts a repeated scan once).
std::vector<SmartPtr<Tam::PtSetObject>> scansBelow(Tam::Object& top)
{
    struct Collect : Tam::ObjectVisitor {
        std::vector<SmartPtr<Tam::PtSetObject>> scans;
        int visit(Tam::Object& object) override
        {
            if (auto* scan = dynamic_cast<Tam::PtSetObject*>(&object)) scans.emplace_back(scan);
            return Continue;
        }
    } collect;
    // Added by hand, so that `top` is in the list whether or not the walk reports it; a repeated
    // scan does no harm here.
    if (auto* scan = dynamic_cast<Tam::PtSetObject*>(&top)) collect.scans.emplace_back(scan);
    collect.walk(top, Tam::PtSetObject::Class());
    return collect.scans;
}

// Holds in memory, while the walls are fitted, the points of the scans that
// were not (a processed sequence's frame scans are stored and unloaded; the
// point collection reads loaded scans only); unloads those again after.
class ScansInMemory {
public:
    explicit ScansInMemory(const std::vector<SmartPtr<Tam::PtSetObject>>& scans)
    {
        // Only scans loaded here are noted: one already in memory belongs to someone else and
        // stays loaded. A scan that fails to load is passed over and adds no points.
        for (const SmartPtr<Tam::PtSetObject>& scan : scans)
            if (!scan->hasValidData() && scan->loadData(-1) == 0) m_loaded.push_back(scan);
    }
    ~ScansInMemory()
    {
        for (const SmartPtr<Tam::PtSetObject>& scan : m_loaded) Tam::unloadScanData(scan.get());
    }
    ScansInMemory(const ScansInMemory&) = delete;
    ScansInMemory& operator=(const ScansInMemory&) = delete;

private:
    // The smart pointers keep these scans alive until they are unloaded.
    std::vector<SmartPtr<Tam::PtSetObject>> m_loaded;
};

// One plane of the plane file: its marker polygon, brush and border (metres).
struct PlaneEntry {
    std::vector<String> polygon;
    float brush = 0.07f;
    float border = 0.1f;
    String refusal;  // why the entry is no plane that can be analysed; empty when it is
};

// Reads and checks one entry without touching the report. The caller must look at `refusal` before
// using the other members, which are filled even for an entry refused for its values.
PlaneEntry planeEntry(const Tam::AttrContainer::Field& plane)
{
    PlaneEntry entry;
    if (!plane.container) {
        entry.refusal = String(L"is not a plane entry");
        return entry;
    }
    // A missing polygon reads as an empty one and is refused as naming 0 markers.
    entry.polygon = typedOr<std::vector<String>>(*plane.container, L"polygon", {});
    const double brush = typedOr<double>(*plane.container, L"brush", 0.07);
    const double border = typedOr<double>(*plane.container, L"border", 0.1);
    if (entry.polygon.size() < 3)
        entry.refusal = String::format(L"names %d markers in \"polygon\", at least 3 are needed",
                                       static_cast<int>(entry.polygon.size()));
    else if (!(brush > 0.0 && brush <= kMaxBrush))
        entry.refusal = String::format(L"has the brush %g m, not above 0 and at most %g m", brush, kMaxBrush);
    else if (!(border >= 0.0 && border <= kMaxBrush))
        entry.refusal = String::format(L"has the border %g m, not 0 to %g m", border, kMaxBrush);
    // Narrowed only after the test, so the limits apply to the values as the file gives them.
    entry.brush = static_cast<float>(brush);
    entry.border = static_cast<float>(border);
    return entry;
}

} // namespace

// Runs all planes of the file and keeps going past one that cannot be analysed, so a single run
// names every such plane.
void FinalQualityCheck::planeAnalysis(SequencePtr sequence, MarkersPtr markers)
{
    const ReportContainer root = reportRoot();
    const std::optional<CalibrationRecording> recording = calibrationRecordingOf(sequence);
    String file;
    if (!m_calibrationFiles ||
        m_calibrationFiles->getFQCPlaneFile(recording ? &*recording : nullptr, file) != 0) {
        setAttrValue<String>(root, String(L"Error"), String(L"No plane definition file found"));
        // The reason given here is what makes createCertificate withhold the certificates.
        markIncomplete(String(L"No plane definition file found"));
        return;
    }
    SmartPtr<Tam::AttrContainer> planes(new Tam::AttrContainer());
    planes->init(Tam::CreateType::Default, nullptr);
    std::string message;
    if (KyrFile::read(*planes, file, &message) != 0) {
        const String text = String(L"No valid plane definition file found: ") + String::fromUtf8(message);
        KYR_LOG(1, "%ls", text.c_str());
        setAttrValue<String>(root, String(L"Error"), text);
        markIncomplete(text);
        return;
    }
    const std::filesystem::path path(file.view());
    const std::vector<Tam::AttrContainer::Field> fields = planes->fields();
    // Without this a file with no planes would pass through the loop untested and count as a full
    // check.
    if (fields.empty()) markIncomplete(fileMessage(L"Plane file", path, 0, String(L"names no plane")));
    // Held until the function returns, so the scans are loaded once for all walls and not once per
    // wall; it must stand before the loop.
    const ScansInMemory inMemory(m_scan ? scansBelow(*m_scan) : std::vector<SmartPtr<Tam::PtSetObject>>{});
    std::vector<String> notAnalysed;
    for (const Tam::AttrContainer::Field& plane : fields) {
        // The entry's own name comes first, the field's name where it has none; messages and
        // report use the same one.
        const String name = !plane.container || plane.container->getName().isEmpty() ? plane.name : plane.container->getName();
        const int line = lineOfKey(path, name.stringAnsi());
        const PlaneEntry entry = planeEntry(plane);
        // A refused entry never reaches the fit, and the message gives its line in the file.
        if (!entry.refusal.isEmpty()) {
            const String text = fileMessage(L"Plane file", path, line, String(L"plane ") + name + String(L" ") + entry.refusal);
            KYR_LOG(1, "%ls", text.c_str());
            notAnalysed.push_back(name);
            continue;
        }
        // Done means only that the wall was measured; a wall out of tolerance has already cleared
        // the verdict inside the call.
        if (planeAnalysis(sequence, markers, entry.polygon, name, entry.brush, entry.border) == QualityStepResult::Done)
            continue;
        String text = String(L"Not all needed markers for ") + name + String(L" could be detected. Markers needed:");
        for (const String& marker : entry.polygon) text += marker + String(L" ");
        if (pluginOption<bool>(L"FQCAskForStore")) Tam::SyncMessageBoxUserInform(text, 0, 0);
        KYR_LOG(5, "%ls", text.c_str());
        notAnalysed.push_back(name);
    }
    if (notAnalysed.empty()) return;
    // Fewer planes analysed than the file defines: the check fails and says which.
    m_passed = false;
    // With one of 4 planes left out the text begins "Analysed 3 of the 4 planes".
    const String text = String::format(L"Analysed %d of the %d planes of %ls; not analysed: ",
                                       static_cast<int>(fields.size() - notAnalysed.size()),
                                       static_cast<int>(fields.size()), file.c_str()) +
                        listedNames(notAnalysed);
    // Has to follow the loop: a good last plane may have left "true" and "None" here although an
    // earlier one was skipped.
    setAttrValue<String>(root, String(L"Success"), String(L"false"));
    setAttrValue<String>(root, String(L"Error"), text);
    markIncomplete(text);
}

// Checks everything that can refuse the plane before it creates the report entry, so a refused
// plane leaves no half-filled entry behind.
QualityStepResult FinalQualityCheck::planeAnalysis(SequencePtr sequence, MarkersPtr markers,
                                                   const std::vector<String>& polygon, const String& planeName,
                                                   float brush, double border)
{
    if (!sequence || !markers || polygon.size() < 3 || !m_scan) return QualityStepResult::Refused;
    // Marker positions are relative to their container; the corners are handed to the fit in root
    // coordinates.
    const Vek_1_1::Mat4d<double> toRoot = markers->calcTrafoTo(nullptr);
    std::vector<Point3> corners;
    for (const String& name : polygon) {
        const SmartPtr<Tam::Marker> marker =
            Tam::Videogrammetry::getFolder<Tam::Marker>(SmartPtr<Tam::Object>(markers.get()), name, false);
        if (marker) corners.push_back(toRoot.transform(marker->position()));
    }
    // Each named marker must be found: with 3 of 4 corners the fit would cover a different area
    // than the file defines, so the plane is refused.
    if (corners.size() < polygon.size()) return QualityStepResult::Refused;
    Tam::ModelContext* context = Tam::Models::instance().context(-1);
    Tam::JobManagerInterface* jobs = context ? context->getJobManagerInterface() : nullptr;
    Tam::CompletionJobManager* manager = jobs ? jobs->getCompletionJobManager() : nullptr;
    if (!manager) return QualityStepResult::Refused;
    // The selection is the check's own: the user's current point selection is left alone.
    const WallFit fit = fitWall(scansBelow(*m_scan), corners, brush, border, *manager);
    const double rms = fit.rms;
    const int count = fit.count;

    const ReportContainer root = reportRoot();
    // The same entry name goes to the wall picture below, which ties the picture to this plane.
    const String entry = root ? nextEntryName(*root, String(L"Plane1")) : String(L"Plane1");
    const ReportContainer c = root ? VgCalibrationReport::createAndAddSubContainer(root, entry) : ReportContainer();
    setAttrValue<String>(c, String(L"PlaneName"), planeName);
    // An RMS of 0.0012 m is reported as 1.2 mm.
    setAttrValue<double>(c, String(L"PlaneRMS-mm"), rms * 1000.0);
    setAttrValue<int>(c, String(L"PointsCount"), count);
    setAttrValue<int>(c, String(L"PointsCountMin"), m_tolerances.pointsCountMin);
    setAttrValue<double>(c, String(L"PlaneRMSMax-mm"), m_tolerances.maxRMSPlane * 1000.0);
    // Both limits must hold: with at least 1000 points asked for, a flat wall with 800 fails and
    // one with exactly 1000 passes. A NaN RMS fails too.
    const bool failed = !(rms <= m_tolerances.maxRMSPlane) || count < m_tolerances.pointsCountMin;
    setAttrValue<String>(c, String(L"Success"), String(failed ? L"false" : L"true"));
    if (failed) m_passed = false;
    KYR_LOG(5, "Plane RMS %f", rms);
    if (c) addWallPicture(root, std::filesystem::path(reportFile().view()).parent_path(), entry, planeName, fit.wall,
                          m_tolerances);
    // Asks the verdict of the whole check, not of this plane: after a failed marker test a good
    // wall still leaves "Success" at "false".
    if (!m_passed) {
        setAttrValue<String>(root, String(L"Success"), String(L"false"));
        setAttrValue<String>(root, String(L"Error"), String(kMeasurementErrorText));
        // The X certificate needs the normal check passed, so its flag falls with any failure.
        if (m_tolerances.xVariantTested()) setAttrValue<String>(root, String(L"OrvandineX"), String(L"false"));
    } else {
        setAttrValue<String>(root, String(L"Success"), String(L"true"));
        setAttrValue<String>(root, String(L"Error"), String(L"None"));
    }
    return QualityStepResult::Done;
}

} // namespace Production
