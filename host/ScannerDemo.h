// The scanner part of the host's demonstration: a simulated scanner is
// attached to the simulated USB bus, the plug-in records a sequence from it
// and replays it, and every replayed frame's sparse 3-D points are written
// as a binary PLY file.
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>

namespace KyrHost {

class PluginLibrary;

struct ScannerDemoSettings {
    std::filesystem::path folder; // the recording and the "ply" folder go here
    int frames = 40;              // frames the consumer takes while recording
    double framesPerSecond = 8.0;
    int liveFrames = 24; // frames the live loop's run takes
    std::filesystem::path livePictures; // when set: the live loop's pictures are saved there as PNG files
};

// `idle` runs on this thread while the plug-in works (the host's user-interface queue).
bool runScannerDemo(PluginLibrary& library, const ScannerDemoSettings& settings, const std::function<void()>& idle,
                    std::ostream& out);

} // namespace KyrHost
