// The factory's camera calibration: the single-board run on a capture of the
// circle-grid board, the scanner starting from a nominal, perturbed model.
#include "CalibrationStages.h"
#include "NewestFile.h"

#include "PluginLibrary.h"

#include "KyrFile/KyrFile.h"
#include "sim/calibration/Captures.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>

namespace KyrHost {

namespace {

// The report's values by key: lines <Value name="KEY" type="TYPE">VALUE</Value>.
std::map<std::string, std::string> reportValues(const std::filesystem::path& report)
{
    // A report that cannot be opened leaves the text empty. The map is then empty too, and the
    // rows built from it say "(none)".
    std::ifstream in(report);
    std::stringstream text;
    text << in.rdbuf();
    const std::string xml = text.str();
    std::map<std::string, std::string> values;
    const std::string open = "<Value name=\"";
    // From <Value name="RMSColor" type="double">0.05</Value> the key is RMSColor, up to the next
    // quote, and the value is 0.05, between the first '>' after the key and the closing tag. An
    // element cut short ends the loop and keeps the values read before it; a key that comes twice
    // keeps its last value.
    for (std::size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at + 1)) {
        const std::size_t nameEnd = xml.find('"', at + open.size());
        const std::size_t valueStart = xml.find('>', nameEnd);
        const std::size_t valueEnd = xml.find("</Value>", valueStart);
        if (nameEnd == std::string::npos || valueStart == std::string::npos || valueEnd == std::string::npos) break;
        values[xml.substr(at + open.size(), nameEnd - at - open.size())] = xml.substr(valueStart + 1, valueEnd - valueStart - 1);
    }
    return values;
}

void addReportRows(sim::ReportSection& section, const std::filesystem::path& report)
{
    if (report.empty()) {
        section.note = "the run wrote no report";
        return;
    }
    const auto values = reportValues(report);
    // The verdict and the view count are shown as the report spells them, without a conversion to
    // a number.
    const auto raw = [&](const std::string& key) {
        const auto v = values.find(key);
        return v == values.end() ? std::string("(none)") : v->second;
    };
    // Text that does not start with a number makes std::stod throw and is shown unchanged, so a
    // row never hides what the report said.
    const auto value = [&](const std::string& key) {
        const auto v = values.find(key);
        if (v == values.end()) return std::string("(none)");
        try {
            return fixed(std::stod(v->second), 4);
        } catch (const std::exception&) {
            return v->second;
        }
    };
    section.rows.push_back({"run's verdict", "Success " + raw("Success") + ", " + raw("ShotsTaken") + " views", ""});
    // For "Color" the row pairs RMSColorBeforeBundler with RMSColor: the report's key is built
    // from the name in the middle.
    for (const char* key : {"Overall", "Color", "LeftIR", "RightIR"})
        section.rows.push_back({std::string("RMS ") + key + " before, after the bundle (px)",
                                value(std::string("RMS") + key + "BeforeBundler") + ", " + value(std::string("RMS") + key),
                                "<= 0.1 px"});
}

} // namespace

// Captures the board, runs the plug-in's calibration on the recording and compares the device's
// calibration file before and after with the truth. The outcome's saved calibration stays empty
// unless the run returned 1 and the file could be loaded afterwards; the section is filled as far
// as the run got.
StageOutcome runFactoryStage(StageContext& context)
{
    StageOutcome outcome;
    outcome.section.title = "Factory: single-board camera calibration";
    // With 80 factory views the plan asks for 90 poses (80 / 8 = 10 spares); with 16 it asks for
    // 20, because four spares are the least.
    sim::SingleBoardPlan plan;
    plan.settings = context.capture;
    plan.settings.perturbations = sim::perturbationPreset("factoryStart");
    // More poses than the run takes: it skips a view whose grid one camera does
    // not find whole (more than 4 of 132 poses on one seed), so one spare in eight.
    plan.views = context.settings.factoryViews + std::max(4, context.settings.factoryViews / 8);
    plan.board.radius = 0.01; // the circle size the calibration's ellipse correction assumes
    const sim::CaptureFiles files = sim::writeSingleBoardCapture(plan, context.settings.folder / "factory");
    context.out << "Main job: factory camera calibration on " << files.frames << " frames of " << files.recording.string()
                << '\n';
    using Run = int (*)(const char*);
    const auto run = reinterpret_cast<Run>(context.library.findSymbol("KyrFactoryCameraCalibrationReplay"));
    // The symbol is tested first, so a plug-in without this calibration gets no board file
    // installed. The note below tells the two failures apart by whether run is null.
    if (!run || !installCalibrationInput(files.folder / "calibParams.yml", "calibParams.yml", context.out)) {
        outcome.section.note = run ? "the board file cannot be installed" : "the plug-in offers no factory calibration";
        return outcome;
    }
    // Has to be read before the run: the same file is loaded again afterwards as the calibration
    // made, and both are scored.
    const std::optional<VgCaptureCalibration> start = loadCalibration(files.deviceCalibration);
    // Taken before the run starts, so that the search for the report below can tell this run's
    // report from one left by an earlier run.
    const auto begun = fileClockNow(std::filesystem::path(KyrFile::dataFolderPath(KyrFile::UserData).stringAnsi()));
    const std::string recording = files.recording.string();
    const int result = whileServing([&] { return run(recording.c_str()); }, context.idle);
    context.out << "Main job: factory camera calibration result " << result << '\n';
    // The result and the report's rows are added before the result is judged, so a failed run
    // still shows how far it came.
    outcome.section.rows.push_back({"run's result", std::to_string(result), "1 (calibrated and stored)"});
    addReportRows(outcome.section,
                  newestNamed(std::filesystem::path(KyrFile::dataFolderPath(KyrFile::UserData).stringAnsi()),
                              "cameraCalibReport.xml", begun));
    if (start) addCameraRows(outcome.section, cameraErrors(*start, context.truth), "start");
    std::optional<VgCaptureCalibration> saved = loadCalibration(files.deviceCalibration);
    // From here on the rows describe a calibration the run made. After any other result the file
    // may still hold the start model, which must not be handed on as saved.
    if (result != 1 || !saved) return outcome;
    addCameraRows(outcome.section, cameraErrors(*saved, context.truth), "made");
    // The row needs both baselines. Its sign is made minus true, so a positive number means the
    // calibrated cameras stand too far apart.
    const auto baseline = infraredBaselineMm(*saved), trueBaseline = infraredBaselineMm(context.truth);
    if (baseline && trueBaseline)
        outcome.section.rows.push_back({"infrared baseline error (mm)", fixed(*baseline - *trueBaseline, 4), ""});
    addStereoRow(outcome.section, *saved, context.truth, "made");
    outcome.saved = std::move(saved);
    return outcome;
}

} // namespace KyrHost
