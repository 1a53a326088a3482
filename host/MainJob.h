// The system's main job on the simulated scanner, as a user runs it through
// the plug-in's commands: attach the scanner (moving along a closed
// hand-held path), "KyrCmd:Record" for one loop of the path, "KyrCmd:Stop",
// "KyrCmd:Process", "KyrCmd:ExportCloud" and "KyrCmd:SaveProject"; then the
// run is scored against the simulator's truth. The report ("report.txt",
// "report.html" with "trajectory.svg"), the estimated and the true
// trajectories of the colour camera, the camera the frames are tracked in
// ("trajectory.tum", "truth.tum", TUM format, camera to world) and
// the per-frame table ("frames.csv") are written into the project folder.
// A command the plug-in does not offer yet is reported as "not run".
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>

namespace KyrHost {

class PluginLibrary;

struct MainJobSettings {
    std::filesystem::path folder; // the project folder: the outputs go here
    int frames = 300;             // frames of one loop of the path at 8 frames per second
    std::uint64_t seed = 1;       // path and scene
    double waitForDeviceSeconds = 30.0;
    double stageTimeoutSeconds = 1800.0; // a stage that takes longer fails the job
};

// `idle` runs on this thread while the plug-in works (the host's
// user-interface queue). False when a stage failed (said on `out`).
bool runMainJob(PluginLibrary& library, const MainJobSettings& settings, const std::function<void()>& idle,
                std::ostream& out);

} // namespace KyrHost
