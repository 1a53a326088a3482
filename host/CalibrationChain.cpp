/*
 * Runs three calibration stages in sequence and gathers their results, timings and report
 * sections; it also holds helpers that stages can share. Each later stage is handed the
 * calibration saved by the one before it, so the first failure ends the chain, and the result
 * keeps what was recorded up to then. One StageContext carries the plug-in, the settings and the
 * true calibration through all three. The truth is computed before the first stage, so the result
 * holds it even when a stage fails.
 */
#include "CalibrationStages.h"

#include "MessageBoxAnswers.h"
#include "NewestFile.h"

#include "KyrFile/KyrFile.h"
#include "TamLib/AttrContainer.h"
#include "sim/calibration/RigTruth.h"

#include <chrono>
#include <exception>
#include <future>
#include <ostream>

namespace KyrHost {

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The calibration data's input folder of the default configuration.
std::filesystem::path calibrationInputFolder()
{
    const Vek_1_1::String data = KyrFile::dataFolderPath(KyrFile::UserData);
    return std::filesystem::path(data.stringAnsi()) / "CalibrationDataOV" / "10 input";
}

// Runs one stage and files its time and section in the result whether it succeeds or not; the
// calibration leaves through `saved`. Success means only that the stage left a calibration: one
// that returns without it counts as failed, just like one that threw.
template <class Stage>
bool timed(CalibrationChainResult& result, const char* name, Stage&& stage, std::optional<VgCaptureCalibration>& saved)
{
    const auto start = Clock::now();
    StageOutcome outcome;
    try {
        outcome = stage();
    } catch (const std::exception& e) {
        // A capture that cannot be made (or written) ends the chain.
        outcome.section.title = name;
        // When stage() throws, outcome.saved is still empty, so the stage is recorded as failed
        // with the exception's text as its note.
        outcome.section.note = e.what();
    }
    result.stages.push_back({name, secondsSince(start), outcome.saved ? "" : "failed"});
    result.sections.push_back(std::move(outcome.section));
    saved = std::move(outcome.saved);
    return saved.has_value();
}

} // namespace

sim::CaptureSettings chainCaptureSettings(std::uint64_t seed)
{
    sim::CaptureSettings s;
    s.seed = seed;
    // A family whose in-field plan is the capture's: 10 distances from 0.25 m in 0.02 m steps.
    s.model = "20";
    return s;
}

// The view count is taken from default-constructed settings, which gives
// -NumCalibrationImages=128.
std::vector<std::string> calibrationChainStartArguments()
{
    return {// The simulated scanner's central beam lies at the projector image's centre, outside the
            // family's centre-beam window; the 30 full frames give some 8000 beams their points.
            "-ProjectorCalCenterBeamWindowPositionX=0.0", "-ProjectorCalCenterBeamWindowPositionY=0.0",
            "-ProjectorCalCenterBeamUseWindowCenter=true", "-MinProjCalibPoints=6000",
            "-NumCalibrationImages=" + std::to_string(CalibrationChainSettings{}.factoryViews),
            // Set to the in-field capture while its run lasts.
            "-CameraCalibrationFile=",
            // The user saves on the computer (the in-field run names its report below the projects' location).
            "-saveToSDCARD=false"};
}

bool setPluginOption(Tamv6m2p4i30t0::AttrContainer* options, const wchar_t* name, const std::string& value)
{
    // A null container and an unknown option name both end in false; otherwise the attribute's own
    // parsing of the text decides.
    Tamv6m2p4i30t0::Attribute* a = options ? options->findAttribute(Vek_1_1::String(name)) : nullptr;
    return a && a->setValueFromString(Vek_1_1::String(value), nullptr, nullptr);
}

bool installCalibrationInput(const std::filesystem::path& file, const std::string& name, std::ostream& out)
{
    const std::filesystem::path folder = calibrationInputFolder();
    // The error_code overloads turn file system failures into a message and false instead of an
    // exception. An existing folder is no error, and the copy is tried only once the folder is
    // there, so `ec` still holds the first failure.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!ec) std::filesystem::copy_file(file, folder / name, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) out << "Main job: cannot install " << file.string() << " into " << folder.string() << ": " << ec.message() << '\n';
    return !ec;
}

std::optional<VgCaptureCalibration> loadCalibration(const std::filesystem::path& file)
{
    VgCaptureCalibration c;
    if (!c.loadFile(Vek_1_1::String(file.string()))) return std::nullopt;
    return c;
}

int whileServing(const std::function<int()>& work, const std::function<void()>& idle)
{
    // launch::async is required: a deferred task would never report ready, and the loop below
    // would not end. The 10 ms wait sets how often `idle` gets its turn.
    auto running = std::async(std::launch::async, work);
    while (running.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) idle();
    // get() rethrows on this thread whatever `work` threw, so a stage's failure on the other
    // thread can still reach the handler in timed().
    return running.get();
}

std::filesystem::path newestNamed(const std::filesystem::path& folder, const std::string& name,
                                  std::filesystem::file_time_type since)
{
    // Compares the file name alone, exactly and without its folder.
    return newestFileWhere(folder, [&name](const std::filesystem::path& p) { return p.filename() == name; }, since);
}

void addCameraRows(sim::ReportSection& section, const std::vector<CameraErrors>& errors, const char* which)
{
    for (const CameraErrors& e : errors) {
        const std::string camera = "camera " + std::to_string(e.channel) + " " + which;
        section.rows.push_back({camera + ": fx, fy, cx, cy error (px)",
                                significant(e.fx, 3) + ", " + significant(e.fy, 3) + ", " + significant(e.cx, 3) + ", " +
                                    significant(e.cy, 3),
                                ""});
        section.rows.push_back(
            {camera + ": centre (mm), turn (mrad)", significant(e.centreMm, 3) + ", " + significant(e.turnMrad, 3), ""});
        // The last column is only text for the reader; nothing here compares the figure with 0.05
        // px.
        section.rows.push_back({camera + ": projection difference RMS, max (px)",
                                significant(e.projectionRms, 3) + ", " + significant(e.projectionMax, 3), "< 0.05 px"});
    }
}

void addStereoRow(sim::ReportSection& section, const VgCaptureCalibration& made, const VgCaptureCalibration& truth,
                  const char* which)
{
    const auto e = stereoErrors(made, truth);
    if (!e) return;
    // The scale is shown as its deviation from 1 in parts per million: a depthScale of 1.0003
    // gives 300.0.
    section.rows.push_back({std::string("infrared pair ") + which + ": depth scale error (ppm), 3-D RMS (mm) of the true views",
                            fixed((e->depthScale - 1.0) * 1e6, 1) + ", " + significant(e->rmsMm, 3), ""});
}

CalibrationChainResult runCalibrationChain(PluginLibrary& library, const CalibrationChainSettings& settings,
                                           const std::function<void()>& idle, std::ostream& out)
{
    CalibrationChainResult result;
    // The context refers to the settings, `idle` and `out` without copying them, so it must not
    // outlive this call.
    StageContext context{library, settings, idle, out, chainCaptureSettings(settings.seed), {}};
    context.truth = sim::makeRigTruth(context.capture.rig).calibration(context.capture.serialText());
    result.truth = context.truth;
    // The runs save what they made: each question to replace a calibration is answered Yes.
    const SavingAnswers saving;
    // Each is dereferenced only after timed() returned true for the stage that fills it.
    std::optional<VgCaptureCalibration> cameras, projector, corrected;
    if (!timed(result, "factory: single-board camera calibration", [&] { return runFactoryStage(context); }, cameras))
        return result;
    if (!timed(result, "factory: projector pattern calibration", [&] { return runProjectorStage(context, *cameras); },
               projector))
        return result;
    if (!timed(result, "in-field calibration", [&] { return runInfieldStage(context, *projector); }, corrected))
        return result;
    // Set only after the third stage succeeded, so an intermediate calibration never appears as
    // the chain's result.
    result.made = std::move(corrected);
    return result;
}

} // namespace KyrHost
