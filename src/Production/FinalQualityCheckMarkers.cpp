// The marker checks of the final quality check: the marker file, the pair
// distances (whole sequence and frame by frame) and the marker accuracies.
#include "src/Base/AttrAccess.h"
#include "src/Base/PluginOption.h"
#include "src/Base/VgLogging.h"
#include "src/DataStructures/CalibrationRecordingOf.h"
#include "src/DataStructures/Feature.h"
#include "src/DataStructures/Features.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/Target.h"
#include "src/DataStructures/Targets.h"
#include "src/DataStructures/Videogrammetry.h"
#include "src/Production/FinalQualityCheck.h"
#include "src/Production/QualityCheckFiles.h"
#include "src/Production/QualityReport.h"

#include "DurableFile/DurableFile.h"
#include "TamLib/SyncMessageBox.h"

#include <cmath>
#include <cwctype>
#include <filesystem>
#include <optional>
#include <system_error>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace Production {

namespace {

// Checks the ring markers three ways and records the results in the report: pair distances over
// the whole sequence, the same distances in single frames, and the accuracy of each marker found.
// Reading comes first, as it delivers the markers container and the pair list that the other
// checks take as arguments, and keeps the file's path for their messages. The whole-sequence
// distances and the accuracies can clear the shared verdict; the frame-wise values are only
// reported. Tests are written as "not within the limit", so that a NaN fails instead of slipping
// through.
constexpr double kMissingDistance = 1000000.0;  // metres: above it a pair's marker was not measured

// Writes nothing when the container is null, so the checks still measure and judge when there is
// no report to write to.
template <class T>
void set(const ReportContainer& c, const wchar_t* key, const T& value)
{
    if (c) setAttrValue<T>(c, String(key), value);
}

String flag(bool value) { return String(value ? L"true" : L"false"); }


// The target number of "Marker_<digits>": the digits, as markerDisplayName
// names the ring-marker targets of this system; empty for any other name.
std::optional<int> markerNumberOf(const String& name)
{
    const std::wstring_view text = name.view();
    // Seven characters of prefix and at least one digit; the cap of 15 leaves at most 8 digits, so
    // the largest number, 99999999, cannot overflow an int.
    if (text.size() < 8 || text.substr(0, 7) != L"Marker_" || text.size() > 15) return std::nullopt;
    int number = 0;
    for (const wchar_t c : text.substr(7)) {
        if (!std::iswdigit(c)) return std::nullopt;
        // "Marker_12" runs 0, 1, 12; leading zeros vanish, so "Marker_007" gives 7.
        number = number * 10 + (c - L'0');
    }
    return number;
}

std::optional<Tam::Uuid> targetOf(const String& name)
{
    const std::optional<int> number = markerNumberOf(name);
    // A number above the system's range has no target, and markerUuid is not asked for it.
    if (!number || *number < 0 || *number > Tam::kMaxMarkerNumber) return std::nullopt;
    return Tam::markerUuid(*number);
}

} // namespace

// Looks for the container first, then the file, and fills `pairs` only from a file whose rows were
// all accepted. The path is remembered after that point, so a refused file is never named as the
// one the check used.
QualityStepResult FinalQualityCheck::readMarkers(SequencePtr sequence, MarkersPtr& markers, Pairs& pairs)
{
    const ReportContainer root = reportRoot();
    // Below the sequence scan, else in the sequence's own folder "Marker" (where marker detection keeps them).
    markers = m_scan ? Tam::Videogrammetry::getFolder<Tam::Markers>(SmartPtr<Tam::Object>(m_scan.get())) : MarkersPtr();
    if (!markers && m_scan && sequence)
        markers = Tam::Videogrammetry::getFolder<Tam::Markers>(SmartPtr<Tam::Object>(sequence.get()));
    if (!markers) {
        // Told whether or not the user is asked: a check without markers measures nothing.
        KYR_LOG(1, L"No marker container could be found in project tree! Aborting..");
        if (pluginOption<bool>(L"FQCAskForStore"))
            Tam::SyncMessageBoxUserInform(String(L"No marker container could be found in project tree! Aborting.."), 0, 0);
        set<String>(root, L"Error", String(L"No marker container could be found in project tree!"));
        return QualityStepResult::Refused;
    }
    VgCalibrationFileBase files;
    String path;
    const std::optional<CalibrationRecording> recording = calibrationRecordingOf(sequence);
    // An unknown recording is passed as null.
    if (files.init(false) != 0 || files.getFQCMarkerFile(recording ? &*recording : nullptr, path) != 0) {
        refuseInput(String(L"Could not read marker file!"),
                    String(L"No marker distance file (\".mdf\") was found beside the recording or in the "
                           L"quality-check data folder"));
        return QualityStepResult::NoMarkerFile;
    }
    // Every row is checked first: the reader leaves out what it cannot take.
    std::size_t rows = 0;
    String refusal = markerFileRefusal(std::filesystem::path(path.view()), rows);
    // The row count from the check is compared with what the reader delivered: 9 pairs from 10
    // rows refuse the file, since a pair left out silently would go untested.
    if (refusal.isEmpty() && (Tam::MarkerDistance::read(path, pairs) != 0 || pairs.size() != rows))
        refusal = fileMessage(L"Marker file", std::filesystem::path(path.view()), 0,
                              String::format(L"%d of its %d rows could be read", static_cast<int>(pairs.size()),
                                             static_cast<int>(rows)));
    if (!refusal.isEmpty()) {
        // Leaves no partial list that a caller could take for the full set of pairs.
        pairs.clear();
        // The empty first argument makes the full message, with file and cause, the report's
        // "Error".
        refuseInput(String(), String(L"Could not read marker file: ") + refusal);
        return QualityStepResult::NoMarkerFile;
    }
    m_markerFile = path;
    set<String>(root, L"Marker-Definition-File", path);
    const String report = reportFile();
    if (report.isEmpty()) {
        const String text = String::format(L"Report filename is invalid: %ls", report.c_str());
        Tam::SyncMessageBoxUserInform(text, 0, 0);
        set<String>(root, L"Error", text);
        return QualityStepResult::Refused;
    }
    const std::filesystem::path source(path.view());
    std::string error;
    // The copy is a record beside the report; the pairs are already in memory, so a failed copy is
    // logged and the step still counts as done.
    if (!durable::copyFile(source, std::filesystem::path(report.view()).parent_path() / source.filename(), &error))
        KYR_LOG(5, L"%hs", error.c_str());
    return QualityStepResult::Done;
}

// Judges the distance of each pair over the whole sequence and gives each an entry, measured or
// not. One bad pair is enough to clear the verdict, and nothing here sets it back.
void FinalQualityCheck::checkMarkerDistances(const Pairs& pairs)
{
    const ReportContainer root = reportRoot();
    const ReportContainer all = addEntry(root, String(L"MarkerDistances"));
    const bool xTested = m_tolerances.xVariantTested();
    // Starts as "true" and is cleared by the first pair outside the X tolerance; no later pair
    // restores it.
    if (xTested) set<String>(root, L"OrvandineX", String(L"true"));
    std::vector<String> notMeasured;
    for (const Tam::MarkerDistance& pair : pairs) {
        const ReportContainer c = addEntry(all, String(L"MarkerDistance"));
        set<String>(c, L"From", pair.name1());
        set<int>(c, L"FromMeasurementsCount", static_cast<int>(pair.measurements1));
        set<String>(c, L"To", pair.name2());
        set<int>(c, L"ToMeasurementsCount", static_cast<int>(pair.measurements2));
        set<double>(c, L"NominalValue-m", pair.nominal);
        // A NaN fails this comparison too, so it is reported as -1 like a missing distance.
        if (pair.actual <= kMissingDistance)
            set<double>(c, L"Measurement-m", pair.actual);
        else
            set<int>(c, L"Measurement-m", -1);
        const double d = std::abs(pair.actual - pair.nominal);
        // The absolute value is never negative, so 0.0 is written only for a NaN; the pair's
        // "Success" still says "false".
        set<double>(c, L"Error-mm", d * 1000.0 >= 0.0 ? d * 1000.0 : 0.0);
        set<String>(c, L"Success", flag(true));
        const bool unmeasured = pair.measurements1 == 0 || pair.measurements2 == 0;
        // A NaN distance fails as well.
        if (!(d <= m_tolerances.maxDistError) || unmeasured) {
            set<String>(c, L"Success", flag(false));
            m_passed = false;
        }
        // The X tolerance is tested on its own: a pair may miss it and still pass the normal
        // check, which costs the X certificate only.
        if (xTested && (!(d <= m_tolerances.maxDistErrorOVX) || unmeasured))
            set<String>(root, L"OrvandineX", flag(false));
        // Wider than `unmeasured`: a NaN or a distance above the limit also counts, even when both
        // markers have measurements.
        if (unmeasured || !(pair.actual <= kMissingDistance)) notMeasured.push_back(pair.name1() + String(L"-") + pair.name2());
    }
    if (notMeasured.empty()) return;
    m_passed = false;
    // With 2 of 10 pairs missing the text begins "Measured 8 of the 10 marker distances".
    const String text = String::format(L"Measured %d of the %d marker distances of %ls; not measured: ",
                                       static_cast<int>(pairs.size() - notMeasured.size()), static_cast<int>(pairs.size()),
                                       m_markerFile.c_str()) +
                        listedNames(notMeasured);
    set<String>(root, L"Error", text);
    KYR_LOG(1, "%ls", text.c_str());
    // An analysed plane writes "Error" anew, so the text above may be replaced; the reason given
    // here is what createCertificate falls back on.
    markIncomplete(text);
}

// Measures each pair again in every frame that shows both markers, to tell a steady offset from
// scatter between frames. The verdict is not touched.
void FinalQualityCheck::checkMarkerDistancesFrameWise(SequencePtr sequence, const Pairs& pairs)
{
    const ReportContainer all = addEntry(reportRoot(), String(L"MarkerDistancesFrameWise"));
    const Tam::Features* features = sequence ? sequence->features() : nullptr;
    const Tam::Frames* frames = sequence ? sequence->frames() : nullptr;
    for (const Tam::MarkerDistance& pair : pairs) {
        // One frame's sighting: `from` and `to` are the features' two-dimensional positions for
        // the report, while the distance comes from their 3D positions.
        struct Seen {
            unsigned index;
            Vek_1_1::SVec2d<double> from, to;
            double error;
        };
        std::vector<Seen> seen;
        const std::optional<Tam::Uuid> first = targetOf(pair.name1());
        const std::optional<Tam::Uuid> second = targetOf(pair.name2());
        // A missing list, or a name that is no marker target, ends the loop at once; the pair then
        // gets an entry without frames.
        for (unsigned i = 0; features && frames && first && second && i < frames->size(); ++i) {
            SmartPtr<Tam::Frame> frame(frames->get(i));
            if (!frame) continue;
            std::optional<Tam::Feature> a, b;
            for (const Tam::Features::FeaturePtr& f : features->featuresOf(frame)) {
                // If a frame holds several features of one target, the last one counts.
                if (f->target() == *first)
                    a = *f;
                else if (f->target() == *second)
                    b = *f;
            }
            if (!a || !b) continue;
            const Vek_1_1::Vec3d<double> p = a->position3D(), q = b->position3D();
            const double distance = std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) + (p.z - q.z) * (p.z - q.z));
            // The sign is kept: 1.4992 m against 1.5 m nominal is reported as -0.8 mm, while the
            // whole-sequence check gives absolute errors.
            seen.push_back({i, a->position(), b->position(), distance - pair.nominal});
        }
        const ReportContainer c = addEntry(all, String(L"MarkerDistance"));
        for (const Seen& s : seen) {
            const ReportContainer f = addEntry(c, String(L"MarkerDistanceFrame"));
            set<int>(f, L"FrameIndex", static_cast<int>(s.index));
            set<String>(f, L"From", pair.name1());
            set<String>(f, L"To", pair.name2());
            set<double>(f, L"NominalValue-m", pair.nominal);
            set<double>(f, L"CoordsFromX", s.from.x);
            set<double>(f, L"CoordsFromY", s.from.y);
            set<double>(f, L"CoordsToX", s.to.x);
            set<double>(f, L"CoordsToY", s.to.y);
            set<double>(f, L"DistanceErrors-mm", s.error * 1000.0);
        }
    }
}

// Goes through the sequence's marker targets and finds each one's marker by its display name, then
// holds its accuracy and its error on each axis against one common limit.
void FinalQualityCheck::checkMarkerAccuracy(SequencePtr sequence, MarkersPtr markers, const Pairs& pairs)
{
    const ReportContainer all = addEntry(reportRoot(), String(L"Markers"));
    const Tam::Targets* targets = sequence ? sequence->targets() : nullptr;
    const double limit = m_tolerances.markerMaxAccuracy;
    if (targets && markers) {
        for (const Tam::Targets::TargetPtr& target : targets->targetsOf([](Tam::Target* t) { return Tam::isMarkerTarget(t); })) {
            const SmartPtr<Tam::Marker> marker = Tam::Videogrammetry::getFolder<Tam::Marker>(
                SmartPtr<Tam::Object>(markers.get()), Tam::markerDisplayName(target->id()), false);
            // A target without a marker in the container gets no entry and leaves the verdict
            // alone.
            if (!marker) continue;
            const ReportContainer c = addEntry(all, String(L"Marker"));
            const Vek_1_1::Vec3d<double> p = marker->position(), e = marker->error3D();
            set<String>(c, L"MarkerName", marker->getName());
            set<double>(c, L"PositionX-m", p.x);
            set<double>(c, L"PositionY-m", p.y);
            set<double>(c, L"PositionZ-m", p.z);
            set<double>(c, L"Accuracy-mm", std::abs(marker->accuracy() * 1000.0));
            set<double>(c, L"ErrorX-mm", std::abs(e.x) * 1000.0);
            set<double>(c, L"ErrorY-mm", std::abs(e.y) * 1000.0);
            set<double>(c, L"ErrorZ-mm", std::abs(e.z) * 1000.0);
            set<unsigned int>(c, L"MeasurementsCount", marker->measurements());
            set<double>(c, L"MaxAccuracy-mm", limit * 1000.0);
            // Each of the four values must keep the limit by itself: with 0.0005 m, an x error of
            // -0.0006 m fails the marker however good its accuracy is.
            const bool failed = !(std::abs(marker->accuracy()) <= limit) || !(std::abs(e.x) <= limit) ||
                                !(std::abs(e.y) <= limit) || !(std::abs(e.z) <= limit);
            set<String>(c, L"Success", flag(!failed));
            if (failed) m_passed = false;
        }
    }
    const String report = reportFile();
    // The distances beside the report; a failed write logs why.
    if (!report.isEmpty())
        (void)Tam::MarkerDistance::write(
            markers, sequence, String(std::filesystem::path(report.view()).replace_extension("csv").wstring()), pairs);
}

} // namespace Production
