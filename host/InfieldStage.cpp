// The user's in-field calibration: the calibration the factory made drifts
// (the named drift "infield"), and "Kyr:CalibrateMode2" corrects it on a
// capture of the in-field board, as a user runs it: the capture is the
// calibration recording (option "CameraCalibrationFile"), the board is the
// plate whose number is typed into the plate dialog, and the question to
// replace the calibration is answered Yes.
#include "CalibrationStages.h"
#include "NewestFile.h"

#include "MessageBoxAnswers.h"
#include "PluginLibrary.h"

#include "KyrDevice/VgCaptureDevice.h"
#include "KyrFile/KyrFile.h"
#include "TamLib/DlgBase.h"
#include "TamLib/UIDispatcher.h"
#include "sim/calibration/Captures.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <sstream>
#include <thread>
#include <vector>

namespace KyrHost {

namespace {

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::String;

constexpr int kPlateNumber = 1;
constexpr int kPlateNumberControl = 37200; // the plate dialog's number field

const char* const kDrift = "infield";

// The board as the user's plate: "<number>.cpd" in the plates' folder.
bool providePlate(const sim::CaptureFiles& files, std::ostream& out)
{
    const std::filesystem::path folder(KyrFile::dataFolderPath(KyrFile::CalibrationPlates).stringAnsi());
    char name[32];
    std::snprintf(name, sizeof name, "%08d.cpd", kPlateNumber);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!ec)
        std::filesystem::copy_file(files.folder / "InfieldBoard.cpd", folder / name,
                                   std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) out << "Main job: the in-field board cannot be put into " << folder.string() << ": " << ec.message() << '\n';
    return !ec;
}

// The plate dialog, while it lives, is answered with the plate's number.
class PlateAnswer {
public:
    PlateAnswer()
    {
        Tam::DlgBase::scriptModal(String(L"DlgCalibration"), [](Tam::DlgBase& dialog) {
            dialog.type(kPlateNumberControl, String(std::to_string(kPlateNumber)));
            dialog.click(Tam::DialogId::Ok);
            return Tam::DialogId::Cancel; // when OK left it open
        });
    }
    ~PlateAnswer() { Tam::DlgBase::scriptModal(String(L"DlgCalibration"), {}); }
    PlateAnswer(const PlateAnswer&) = delete;
    PlateAnswer& operator=(const PlateAnswer&) = delete;
};

// Runs the command and serves the user-interface queue until its calibration thread has ended.
bool runCommand(StageContext& context, const char* token)
{
    using Idle = int (*)(double);
    const auto calibrationIdle = reinterpret_cast<Idle>(context.library.findSymbol("KyrCalibrationIdle"));
    if (!calibrationIdle || !Tam::UIDispatcher::getCommand(String(token))) return false;
    Tam::StateContext state;
    Tam::UIDispatcher::execute(String(token), state);
    // The command hands the run to a thread of its own: wait until it has begun, then until it ends.
    for (int pumps = 0; pumps < 100 && calibrationIdle(0.0) == 1; ++pumps) {
        context.idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    while (calibrationIdle(0.02) == 0) context.idle();
    context.idle();
    return true;
}

// The numbers of attribute `key` of the analysis filed under `label` in the
// run's complete log ("<value> v </value>", a list "<value> n v1 ... vn
// </value>" without its count); empty when the log does not hold it.
std::vector<double> analysisValues(const std::string& log, const std::string& label, const std::string& key)
{
    const std::size_t at = log.find("\"" + label + "\"");
    const std::size_t k = at == std::string::npos ? at : log.find("\"" + key + "\"", at);
    const std::size_t open = k == std::string::npos ? k : log.find("<value>", k);
    const std::size_t close = open == std::string::npos ? open : log.find("</value>", open);
    if (close == std::string::npos) return {};
    std::istringstream in(log.substr(open + 7, close - open - 7));
    std::vector<double> v;
    for (double x = 0; in >> x;) v.push_back(x);
    if (v.size() > 1) v.erase(v.begin());
    return v;
}

std::string millimetres(const std::vector<double>& v)
{
    if (v.empty()) return "(none)";
    double sum = 0.0;
    for (const double x : v) sum += x;
    return fixed(sum / static_cast<double>(v.size()) * 1e3, 4);
}

// The run's complete log, written at or after `since`; empty when there is none.
std::string completeLog(std::filesystem::file_time_type since)
{
    const std::filesystem::path logFile = newestNamed(std::filesystem::path(KyrFile::dataFolderPath(KyrFile::UserData).stringAnsi()),
                                                      "InfieldCalibCompleteLog.xml", since);
    std::ifstream in(logFile);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text attribute `key` of the run's complete log ("<value> "text" </value>"),
// its line breaks as "; "; empty when the log does not hold it.
std::string logText(const std::string& log, const std::string& key)
{
    const std::size_t k = log.find("\"" + key + "\"");
    const std::size_t open = k == std::string::npos ? k : log.find("<value> \"", k);
    const std::size_t close = open == std::string::npos ? open : log.find("\" </value>", open);
    if (close == std::string::npos) return {};
    std::string text = log.substr(open + 9, close - open - 9);
    for (std::size_t at = 0; (at = text.find("\\n", at)) != std::string::npos;) text.replace(at, 2, "; ");
    return text;
}

// Why the run saved nothing: its result message and, after a failed optimisation, the failed tests.
std::string whyNothingSaved(const std::string& log)
{
    const std::string message = logText(log, "CalibrationResultMessage");
    const std::string complete = logText(log, "CompleteCalibrationResultMessage");
    const std::string failed = "Optimization failed.";
    const std::size_t at = complete.find(failed);
    const std::string reasons = at == std::string::npos ? "" : complete.substr(at + failed.size());
    if (message.empty()) return "the run gave no result message";
    return "the in-field run saved nothing: \"" + message + "\"" + (reasons.empty() ? "" : ", failed tests" + reasons);
}

// The board's flatness in the run's own analyses: of the calibration it
// started from (tested on its first frames) and of the one it ends with.
void addFlatnessRows(sim::ReportSection& section, const std::string& log)
{
    const char* const before = "Stats for test of original calibration";
    const char* const after = "Stats at end of calibration.";
    // An analysis without frames measured nothing (its list "distances" is "0", its count).
    const auto measured = [&log](const char* label, const char* key) {
        const std::vector<double> frames = analysisValues(log, label, "distances");
        return frames.size() == 1 && frames[0] == 0.0 ? std::string("(no frames)") : millimetres(analysisValues(log, label, key));
    };
    section.rows.push_back({"board: mean distance to the plane before, after (mm)",
                            measured(before, "meanDistToPlane") + ", " + measured(after, "meanDistToPlane"),
                            "|after| < 0.2 mm"});
    section.rows.push_back({"board: plane RMS before, after (mm, mean over the frames)",
                            measured(before, "planeRMS") + ", " + measured(after, "planeRMS"), ""});
}

// Rows: the infrared cameras against the calibration before the drift (what
// the run should recover) and every camera against the truth.
void addRecoveryRows(sim::ReportSection& section, const VgCaptureCalibration& drifted, const VgCaptureCalibration& corrected,
                     const VgCaptureCalibration& made, const VgCaptureCalibration& truth)
{
    const auto before = cameraErrors(drifted, made), after = cameraErrors(corrected, made);
    for (std::size_t i = 0; i < before.size() && i < after.size(); ++i) {
        if (before[i].channel == VgCaptureCalibration::kColor) continue;
        section.rows.push_back({"camera " + std::to_string(before[i].channel) +
                                    " off the calibration before the drift: turn (mrad), centre (mm), drifted -> corrected",
                                fixed(before[i].turnMrad, 4) + ", " + fixed(before[i].centreMm, 4) + " -> " +
                                    fixed(after[i].turnMrad, 4) + ", " + fixed(after[i].centreMm, 4),
                                ""});
    }
    addCameraRows(section, cameraErrors(corrected, truth), "corrected");
    addStereoRow(section, drifted, truth, "drifted");
    addStereoRow(section, corrected, truth, "corrected");
    // The pattern drifts too (its scale and shift): what of it the run took out.
    const auto beamsBefore = beamErrors(drifted, truth), beamsAfter = beamErrors(corrected, truth);
    if (beamsBefore && beamsAfter)
        section.rows.push_back({"beam table against the truth, drifted -> corrected: RMS, p95 (px)",
                                fixed(beamsBefore->rms, 3) + ", " + fixed(beamsBefore->p95, 3) + " -> " +
                                    fixed(beamsAfter->rms, 3) + ", " + fixed(beamsAfter->p95, 3),
                                ""});
}

} // namespace

StageOutcome runInfieldStage(StageContext& context, const VgCaptureCalibration& made)
{
    StageOutcome outcome;
    outcome.section.title = "In-field calibration of the drifted scanner";
    sim::InfieldPlan plan = sim::InfieldPlan::full();
    plan.settings = context.capture;
    plan.settings.perturbations = sim::perturbationPreset(kDrift);
    plan.targets = context.settings.infieldTargets;
    plan.transitFrames = 1;
    plan.steadyFrames = 6; // five good passes capture a target
    plan.blurredFrames = 0;
    const sim::CaptureFiles files = sim::writeInfieldCapture(plan, context.settings.folder / "infield");
    // The scanner holds the made calibration with the drift, its beam table as the in-field scanner keeps it.
    VgCaptureCalibration drifted = sim::perturbCalibration(made, plan.settings.perturbations);
    sim::centralBeamFirst(drifted);
    VgCaptureCalibration madeKept = made, truthKept = context.truth;
    sim::centralBeamFirst(madeKept);
    sim::centralBeamFirst(truthKept);
    if (!drifted.saveFile(String(files.deviceCalibration.string())) || !providePlate(files, context.out) ||
        !setPluginOption(context.settings.options, L"CameraCalibrationFile", files.recording.string())) {
        outcome.section.note = "the capture, the plate or the calibration recording cannot be set up";
        return outcome;
    }
    outcome.section.rows.push_back({"drift", "\"" + std::string(kDrift) + "\": symmetric y turn 2 mrad, x shift 0.3 mm, "
                                             "wavelength scale 1.002, pattern shift (0.5, -0.3) px", ""});
    context.out << "Main job: in-field calibration (Kyr:CalibrateMode2) on " << files.frames << " frames of "
                << files.recording.string() << '\n';
    const auto begun = fileClockNow(std::filesystem::path(KyrFile::dataFolderPath(KyrFile::UserData).stringAnsi()));
    VgCaptureDevice::setCalibrationFolder(String(files.folder.string()));
    bool ran = false;
    {
        const PlateAnswer plate;
        ran = runCommand(context, "Kyr:CalibrateMode2");
    }
    setPluginOption(context.settings.options, L"CameraCalibrationFile", "");
    std::optional<VgCaptureCalibration> saved = loadCalibration(files.deviceCalibration);
    const bool changed = saved && cameraErrors(*saved, drifted).size() == 3 &&
                         cameraErrors(*saved, drifted)[1].turnMrad > 0.0;
    outcome.section.rows.push_back({"run", !ran ? "the command is not there" : changed ? "recalibrated and saved" : "nothing saved",
                                    "recalibrated"});
    const std::string log = completeLog(begun);
    addFlatnessRows(outcome.section, log);
    if (ran && !changed) outcome.section.note = whyNothingSaved(log);
    if (!ran || !saved || !changed) return outcome;
    addRecoveryRows(outcome.section, drifted, *saved, madeKept, truthKept);
    outcome.saved = std::move(saved);
    return outcome;
}

} // namespace KyrHost
