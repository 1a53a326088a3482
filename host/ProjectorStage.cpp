// The factory's projector calibration: the pattern calibration on a capture
// of the coded board with the full DOE pattern, the scanner holding the
// cameras the factory run made and a projector moved from its true place.
#include "CalibrationStages.h"

#include "ProjectorCalibrationRun.h"

#include "sim/calibration/Captures.h"

#include <ostream>

namespace KyrHost {

namespace {

// The scanner of the capture holds the factory's cameras (with its own projector and beams).
bool holdCameras(const sim::CaptureFiles& files, const VgCaptureCalibration& cameras)
{
    // Only the camera channels are overwritten, so the projector and beams of the capture's own
    // file survive. The merged calibration goes back to the same file, which the stage later loads
    // as its start state.
    std::optional<VgCaptureCalibration> held = loadCalibration(files.deviceCalibration);
    if (!held) return false;
    for (const int channel : cameras.channels())
        if (channel != VgCaptureCalibration::kProjector) held->setCameraCalibration(channel, cameras.calibration(channel));
    return held->saveFile(Vek_1_1::String(files.deviceCalibration.string()));
}

} // namespace

// Writes a projector capture, puts the given cameras into its scanner file, installs the board and
// DOE files, runs the calibration and measures the scanner file before and after against
// `context.truth`. Early returns still carry the section with the note or rows gathered so far,
// but `saved` is set only at the very end.
StageOutcome runProjectorStage(StageContext& context, const VgCaptureCalibration& cameras)
{
    StageOutcome outcome;
    outcome.section.title = "Factory: projector pattern calibration";
    sim::ProjectorPlan plan = sim::ProjectorPlan::full();
    // The full plan's DOE is kept aside because taking over the context's capture settings on the
    // next line would replace it along with the rest of the rig.
    const sim::DoeConfig doe = plan.settings.rig.doe;
    plan.settings = context.capture;
    plan.settings.rig.doe = doe;
    // This assignment replaces any perturbations that came with the context's settings, so the
    // capture carries exactly these two.
    plan.settings.perturbations = {sim::parsePerturbation("projectorPose=0.002,-0.0015,0.001,0.002,-0.0015"),
                                   sim::parsePerturbation("patternShift=1.5,-1.0")};
    const sim::CaptureFiles files = sim::writeProjectorCapture(plan, context.settings.folder / "projector");
    const std::filesystem::path board = files.boardFiles.empty() ? std::filesystem::path() : files.boardFiles.front();
    std::filesystem::path doeFile;
    for (const std::filesystem::path& f : files.otherFiles)
        if (f.filename() == "doe.yml") doeFile = f;
    // The order matters: the short circuit means neither input is installed unless the cameras
    // were stored and both paths were found.
    if (!holdCameras(files, cameras) || board.empty() || doeFile.empty() ||
        !installCalibrationInput(board, "calibParams.yml", context.out) ||
        !installCalibrationInput(doeFile, "doe.yml", context.out)) {
        outcome.section.note = "the capture's inputs cannot be installed";
        return outcome;
    }
    // Must be loaded before the run, since the result is read from this same file afterwards and
    // the start state could then no longer be told apart.
    const std::optional<VgCaptureCalibration> start = loadCalibration(files.deviceCalibration);
    context.out << "Main job: projector pattern calibration on " << files.frames << " frames of "
                << files.recording.string() << '\n';
    const bool ran = runProjectorCalibration(context.library, files.recording, 1, context.idle, context.out);
    outcome.section.rows.push_back({"run's result", ran ? "calibrated (1 or 7)" : "failed", "1 or 7"});
    std::optional<VgCaptureCalibration> saved = loadCalibration(files.deviceCalibration);
    // The start rows have an empty aim: they only show how far off the projector was, and they
    // appear even when the run failed.
    if (start) {
        if (const auto b = beamErrors(*start, context.truth))
            outcome.section.rows.push_back({"beam table at the start: RMS, p95, max (px)",
                                            fixed(b->rms, 3) + ", " + fixed(b->p95, 3) + ", " + fixed(b->max, 3), ""});
        if (const auto p = projectorErrors(*start, context.truth))
            outcome.section.rows.push_back({"projector at the start: centre (mm), turn (mrad)",
                                            fixed(p->centreMm, 3) + ", " + fixed(p->turnMrad, 3), ""});
    }
    if (!ran || !saved) return outcome;
    if (const auto b = beamErrors(*saved, context.truth))
        outcome.section.rows.push_back({"beam table made: RMS, p95, max over " + std::to_string(b->rows) + " beams (px)",
                                        fixed(b->rms, 3) + ", " + fixed(b->p95, 3) + ", " + fixed(b->max, 3),
                                        "p95 < 0.2 px"});
    if (const auto p = projectorErrors(*saved, context.truth))
        outcome.section.rows.push_back({"projector made: centre (mm), turn (mrad)",
                                        fixed(p->centreMm, 3) + ", " + fixed(p->turnMrad, 3), ""});
    // Moved last, as the error rows above still read from it.
    outcome.saved = std::move(saved);
    return outcome;
}

} // namespace KyrHost
