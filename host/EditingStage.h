// The main job's editing stage: what a user does with the scan once it is
// saved, all through the host's script verbs on the project (ScriptSession.h),
// no shortcut of the job's own:
//   1. the scan's point cloud split in the splitter at its middle frame (the
//      splitter re-processes both parts when it closes);
//   2. frames 1 to 3 of the second part (fewer in a short part, which keeps
//      two) marked and deleted in the editor;
//   3. the first part processed again ("KyrCmd:ProcessScan" on it selected);
//   4. that part exported as XML ("KyrCmd:ExportXML", into "XML" below the
//      project folder);
//   5. a 3-D view of it, the clipping-box button pressed there (a box around
//      what the view shows) and "KyrCmd:CreateMesh" (the host keeps the mesh
//      as "Meshes/Mesh.N.ply" in the project folder; "KyrCmd:ExportMesh" is
//      never enabled);
//   6. virtual scans made along its scan path ("KyrCmd:CreateVirtualScans",
//      the dialog answered: kVirtualScans scans named "Station.N"), after the
//      mesh, whose box would otherwise hold their points beside the scans'.
// The stage's report section says what each step left: frames per part, the
// deleted frames, points, the files written, and the re-processed part's
// trajectory against the simulator's truth. A scan of fewer than five frames
// is not edited (the section says so). Runs on the host's user-interface
// thread.
#pragma once

#include "src/Processing/KyrMainJobApi.h"
#include "sim/scoring/RunReport.h"

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace KyrHost {

class PluginLibrary;

inline constexpr int kVirtualScans = 3;
inline constexpr const char* kVirtualScanBase = "Station";

struct EditingStageSettings {
    std::filesystem::path folder; // the project folder
    int questionAnswer = 2;       // Cancel: the host's answer to questions no script line answers (Tam::MessageBoxAnswer)
    // Every frame of every sequence of the project (KyrJobFrames).
    std::function<std::vector<KyrJobFrame>()> frames;
    // The frames' trajectory against the truth, as the scan's is scored.
    std::function<sim::TrajectoryFigures(const std::vector<KyrJobFrame>&)> score;
};

// The editing of the project's scan whose point cloud is named `scan` (its
// display name in "Scans"). The section's note says why a step failed; the
// result is false then, or when the deleted frames are still in the project.
// `files` gets the files the steps wrote, relative to the project folder.
bool runEditingStage(const PluginLibrary& library, const EditingStageSettings& settings, const std::string& scan,
                     const std::function<void()>& pump, sim::ReportSection& section, std::vector<std::string>& files,
                     std::ostream& out);

} // namespace KyrHost
