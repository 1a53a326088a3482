// The host's projector calibration run: the plug-in's pattern calibration or
// recalibration on the simulated scanner replaying a projector capture.
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>

namespace KyrHost {

class PluginLibrary;

// Type 1 (pattern calibration) or 3 (recalibration) on `recording`, quiet;
// the scanner's calibration comes from the recording's folder. `idle` runs
// on this thread while the plug-in works (the host's user-interface queue).
// True when the run ended with result 1 or 7.
bool runProjectorCalibration(PluginLibrary& library, const std::filesystem::path& recording, int type,
                             const std::function<void()>& idle, std::ostream& out);

} // namespace KyrHost
