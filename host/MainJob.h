// The system's main job on the simulated scanner, as a user runs it through
// the plug-in's commands: attach the scanner (moving along a closed
// hand-held path), "KyrCmd:Record" for one loop of the path, "KyrCmd:Stop",
// "KyrCmd:Process", "KyrCmd:ExportCloud" and "KyrCmd:SaveProject"; then the
// run is scored against the simulator's truth. A command the plug-in does not
// offer yet is reported as "not run".
//
// Written into the project folder: "report.txt" and "report.html" (with
// "trajectory.svg" and "cloud.png"), "frames.csv", "markers.csv" and
// two trajectories of the colour camera, the camera the frames are tracked
// in, in TUM format (time tx ty tz qx qy qz qw, the camera's pose as camera
// to frame, metres, seconds on the scanner's clock):
// - "trajectory.tum": the estimated poses in the project's model coordinates,
//   those of the exported cloud ("cloud.ply"), camera to model;
// - "truth.tum": the true poses in the simulated world (sim/README.md: metres,
//   y down), camera to world, one per recorded frame with its time stamp.
// The scoring maps the model coordinates into the world with the pose
// alignment of sim::scoreTrajectory.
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
    double stageTimeoutSeconds = 1800.0; // a stage that takes longer fails the job
};

// `idle` runs on this thread while the plug-in works (the host's
// user-interface queue). False when a stage failed (said on `out`).
bool runMainJob(PluginLibrary& library, const MainJobSettings& settings, const std::function<void()>& idle,
                std::ostream& out);

} // namespace KyrHost
