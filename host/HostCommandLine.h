// The host program's command line.
#pragma once

#include "sim/calibration/QualityRoom.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace KyrHost {

// The device the host connects (--device).
enum class HostDevice { None, DepthCamera };
// How the plug-in's questions are answered (--answer).
enum class QuestionAnswer { Cancel, Yes, No };

struct HostCommandLine {
    std::filesystem::path program;
    std::optional<std::filesystem::path> project;  // --project DIR
    std::optional<std::filesystem::path> plugin;   // --plugin PATH
    std::optional<std::filesystem::path> log;      // --log FILE
    std::vector<std::string> runTokens;            // --run LINE (several): script lines
    std::vector<std::filesystem::path> scripts;    // --script FILE (several)
    bool demo = false;                             // --demo
    bool mainJob = false;                          // --main-job
    int mainJobFrames = 300;                       // --main-job-frames N
    std::uint64_t mainJobSeed = 1;                 // --main-job-seed N
    bool mainJobTrueCalibration = false;           // --main-job-true-calibration
    std::optional<std::filesystem::path> mainJobReference; // --main-job-reference DIR
    std::optional<int> mainJobQualityFrames;       // --main-job-quality-frames N; empty: the job's default
    sim::QualityRoomFaults mainJobQualityFaults;   // --main-job-quality-move-marker I:DX,DY,DZ
    bool mainJobEditing = true;                    // false: --main-job-no-editing
    std::optional<std::filesystem::path> checkProject; // --check-project FILE
    bool dumpOptions = false;                      // --dump-options
    bool listScans = false;                        // --list-scans
    int uiStyle = 1;                               // --ui-style N (0 classic)
    std::optional<std::filesystem::path> livePictures; // --live-pictures DIR
    std::optional<std::filesystem::path> exportCloud;  // --export-cloud FILE
    std::optional<std::string> clippingBox;         // --clipping-box X0,Y0,Z0,X1,Y1,Z1
    std::optional<std::filesystem::path> factoryCalibration; // --factory-calibration FILE
    // --projector-calibration RECORDING (type 1) / --projector-recalibration RECORDING (type 3)
    std::optional<std::filesystem::path> projectorRecording;
    int projectorCalibrationType = 0;
    HostDevice device = HostDevice::None;          // --device none|depth-camera
    QuestionAnswer answer = QuestionAnswer::Cancel; // --answer yes|no|cancel
    bool help = false;                             // --help
    std::vector<std::string> pluginArguments;      // everything after --
};

// Reads the arguments; throws std::invalid_argument with a readable message.
HostCommandLine parseCommandLine(int argc, char** argv);

const char* usageText();

} // namespace KyrHost
