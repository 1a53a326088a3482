// The system's main job on the simulated scanner, as a user runs it through
// the plug-in's commands: attach the scanner (moving along a closed
// hand-held path), "KyrCmd:Record" for one loop of the path, "KyrCmd:Stop",
// "KyrCmd:Process", "KyrCmd:ExportCloud" and "KyrCmd:SaveProject"; then the
// run is scored against the simulator's truth. A command the plug-in does not
// offer yet is reported as "not run".
//
// Before the scan, the scanner is calibrated as its maker and its user do
// (CalibrationChain.h) and it scans with what those runs saved, never the
// truth; the report gives each calibration stage's figures against the truth.
// After it, the saved scan is edited as a user edits it, by the host's script
// verbs (EditingStage.h). Then the same scanner scans the quality room and the final quality
// check judges that scan (QualityStage.h): its verdict and figures beside
// the room's truth close the report, with the check's report document
// ("quality-check.pdf", its first page "quality-check.png") and certificate
// ("quality-certificate.pdf", when earned) beside it.
//
// Written into the project folder: "report.txt" and "report.html" (with
// "trajectory.svg" and "cloud.png"), "frames.csv", "markers.csv" and
// "figures.csv" (the scan's headline figures, ScanComparison.h) and
// two trajectories of the colour camera, the camera the frames are tracked
// in, in TUM format (time tx ty tz qx qy qz qw, the camera's pose as camera
// to frame, metres, seconds on the scanner's clock):
// - "trajectory.tum": the estimated poses in the project's model coordinates,
//   those of the exported cloud ("cloud.ply"), camera to model;
// - "truth.tum": the true poses in the simulated world (sim/README.md: metres,
//   y down), camera to world, one per recorded frame with its time stamp.
// The scoring maps the model coordinates into the world with the pose
// alignment of sim::scoreTrajectory.
//
// A seed gives the same recording, trajectory and cloud on every run, on a
// busy machine as on an idle one: the scanner is frame-paced on the job's own
// time (installMainJobTime), the live loop takes every frame it delivers
// (kMainJobStartArgument) and the recording ends at the frame that closes
// the loop, one frame period after the loop's last.
#pragma once

#include "sim/calibration/QualityRoom.h"
#include "sim/scanner/SimClock.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>

namespace Tamv6m2p4i30t0 {
class AttrContainer;
}

namespace KyrHost {

class PluginLibrary;

// The main job's start argument, before the user's: the live loop grabs each
// frame on its own thread (option "ForceSyncIO"), so that it takes every
// frame the scanner delivers, as a machine that keeps up with the scanner.
inline constexpr const char* kMainJobStartArgument = "-ForceSyncIO";

// The time of a main job: a clock that only the simulated scanner moves, one
// frame period per frame, installed as the process clock, so that the
// plug-in's tick count (its frames' time stamps) reads it. Call it before
// the plug-in loads.
std::shared_ptr<KyrSim::ManualClock> installMainJobTime();

struct MainJobSettings {
    std::filesystem::path folder; // the project folder: the outputs go here
    int frames = 300;             // frames of one loop of the path at 8 frames per second
    std::uint64_t seed = 1;       // path and scene
    std::shared_ptr<KyrSim::ManualClock> time; // installMainJobTime's; null: the job installs none and is not repeatable
    double stageTimeoutSeconds = 1800.0; // a stage that takes longer fails the job
    // The scanner's calibration: made by the calibration chain before the
    // scan (CalibrationChain.h, its captures and runs in "calibration" below
    // the folder), or the simulator's truth when `trueCalibration` is set.
    bool trueCalibration = false;
    // A project folder of a run of the same seed with the true calibration:
    // its "figures.csv" goes beside this run's figures. Empty: none.
    std::filesystem::path reference;
    // Frames of the final quality check's scan of the quality room after the
    // scan (QualityStage.h); 0: no quality stage.
    int qualityFrames = 0;
    // The editing stage after the scan's scoring (EditingStage.h): split,
    // editor, processing again, exports, virtual scans, a mesh.
    bool editing = true;
    int questionAnswer = 2; // Cancel: the host's answer to questions no script line answers (Tam::MessageBoxAnswer)
    sim::QualityRoomFaults qualityFaults; // the room as printed; its files stay nominal
    Tamv6m2p4i30t0::AttrContainer* options = nullptr; // the plug-in's options (the chain's runs' settings)
};

// `idle` runs on this thread while the plug-in works (the host's
// user-interface queue). False when a stage failed (said on `out`).
bool runMainJob(PluginLibrary& library, const MainJobSettings& settings, const std::function<void()>& idle,
                std::ostream& out);

} // namespace KyrHost
