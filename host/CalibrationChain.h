// The calibrations of the main job's scanner before it scans, as its maker
// and its user run them, each through the plug-in's own run on a simulated
// capture of the calibration world (sim/calibration/Captures.h):
// - factory: the scanner starts from a nominal, perturbed model
//   ("factoryStart"); the single-board factory run calibrates its cameras
//   ("KyrFactoryCameraCalibrationReplay": the device's calibrate, type 0),
//   then the projector pattern calibration its projector and beam table
//   ("KyrProjectorCalibration", type 1) on a capture whose scanner holds the
//   cameras the factory run made;
// - in-field: the made calibration drifts ("infield": the infrared cameras
//   turned and moved, the pattern scaled and shifted) and the user's in-field
//   calibration ("Kyr:CalibrateMode2", the plate entered in its dialog)
//   corrects it on a capture of the in-field board.
// What each run saved into its scanner's file is what the next one starts
// from; the last is what the main job's scanner holds in its memory. Only
// the figures (against the capture's "rig.truth" calibration) read the truth.
//
// Files: the captures and the runs' outputs go below `folder`
// ("factory", "projector", "infield"); the runs' board and DOE files are put
// into the calibration data's input folder first, as a maker installs them.
// Runs on the host's user-interface thread; `idle` serves its queue while a
// run works on the plug-in's thread.
#pragma once

#include "sim/calibration/CaptureRecorder.h"
#include "sim/scoring/RunReport.h"

#include "KyrDevice/VgCaptureCalibration.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace Tamv6m2p4i30t0 {
class AttrContainer;
}

namespace KyrHost {

class PluginLibrary;

struct CalibrationChainSettings {
    std::filesystem::path folder;
    std::uint64_t seed = 1;
    // Single-board views the run takes (the station's plan; the option's own
    // default is 32). The detector's centre noise on one small board limits
    // the lenses, falling with the views' square root: on seed 1 the working
    // volume's projections come within 0.014 px of the truth (32 views: 0.074).
    int factoryViews = 128;
    int infieldTargets = 10;   // in-field board distances
    Tamv6m2p4i30t0::AttrContainer* options = nullptr; // the plug-in's options (the runs' settings)
};

// What the chain leaves: the calibration the scanner holds (the last run's
// saved file), its truth, and per stage its figures and wall time.
struct CalibrationChainResult {
    std::optional<VgCaptureCalibration> made;
    VgCaptureCalibration truth;
    std::vector<sim::ReportSection> sections;
    std::vector<sim::StageTime> stages;
};

// The plug-in's start arguments the chain's runs need (before the user's):
// the projector calibration's settings for the simulated scanner, the
// factory run's view count and the calibration recording option.
std::vector<std::string> calibrationChainStartArguments();

// The scanner's capture settings: model, serial and rig of the main job's scanner.
sim::CaptureSettings chainCaptureSettings(std::uint64_t seed);

// `made` is empty when a stage failed (said on `out` and in its section).
CalibrationChainResult runCalibrationChain(PluginLibrary& library, const CalibrationChainSettings& settings,
                                           const std::function<void()>& idle, std::ostream& out);

} // namespace KyrHost
