// The stages of the calibration chain (CalibrationChain.h), one file each,
// and what they share: the plug-in, the chain's settings, the scanner's
// capture settings and its true calibration.
#pragma once

#include "CalibrationChain.h"
#include "CalibrationFigures.h"

#include <string>

namespace KyrHost {

struct StageContext {
    PluginLibrary& library;
    const CalibrationChainSettings& settings;
    const std::function<void()>& idle;
    std::ostream& out;
    sim::CaptureSettings capture;
    VgCaptureCalibration truth;
};

// A stage's saved calibration (empty when it failed) and its report section.
struct StageOutcome {
    std::optional<VgCaptureCalibration> saved;
    sim::ReportSection section;
};

StageOutcome runFactoryStage(StageContext& context);
StageOutcome runProjectorStage(StageContext& context, const VgCaptureCalibration& cameras);
StageOutcome runInfieldStage(StageContext& context, const VgCaptureCalibration& made);

// ---- shared by the stages ----------------------------------------------------

// Copies `file` into the calibration data's input folder as `name` (over an
// older one); false when it cannot.
bool installCalibrationInput(const std::filesystem::path& file, const std::string& name, std::ostream& out);

// Sets a plug-in option from its text, as a user does in the options dialog;
// false when the plug-in has no such option (the chain's start arguments
// make them, CalibrationChain.h).
bool setPluginOption(Tamv6m2p4i30t0::AttrContainer* options, const wchar_t* name, const std::string& value);

// The calibration in `file`; empty when it cannot be read.
std::optional<VgCaptureCalibration> loadCalibration(const std::filesystem::path& file);

// Runs `work` on a thread of its own while `idle` serves this one; its result.
int whileServing(const std::function<int()>& work, const std::function<void()>& idle);

// The newest file of this name below the folder, written at or after `since`; empty when none.
std::filesystem::path newestNamed(const std::filesystem::path& folder, const std::string& name,
                                  std::filesystem::file_time_type since);

// Rows of the cameras' errors against the truth (intrinsics, pose, projection).
void addCameraRows(sim::ReportSection& section, const std::vector<CameraErrors>& errors, const char* which);

// The row of the infrared pair's depth against the truth (stereoErrors); none without the pair.
void addStereoRow(sim::ReportSection& section, const VgCaptureCalibration& made, const VgCaptureCalibration& truth,
                  const char* which);

} // namespace KyrHost
