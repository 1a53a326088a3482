/*
 * Runs the plug-in's capture demonstration against a simulated scanner, then its live loop on the
 * same scanner, and reports both as text. runScannerDemo prepares the folders, attaches the
 * scanner and starts the plug-in's function on a second thread, while the calling thread keeps
 * serving idle. Replayed frames come back through PlyWriter::onFrame, which writes a file for
 * each. The live loop runs only after a capture that succeeded, and the scanner is unplugged
 * before the results are judged. Both plug-in functions are looked up by name, and a missing one
 * ends its part with a message.
 */
#include "ScannerDemo.h"

#include "PluginLibrary.h"
#include "PlyFile.h"

#include "src/Devices/KyrCaptureDemoApi.h"
#include "src/Processing/KyrLiveLoopDemoApi.h"
#include "KyrDevice/VgCaptureDevice.h"
#include "KyrDevice/VgCaptureMgr.h"
#include "KyrFile/KyrFile.h"
#include "sim/scanner/SimUsb.h"
#include "sim/scanner/WorldImageSource.h"
#include "sim/world/RingMarker.h"
#include "sim/world/ScannerRig.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <iomanip>
#include <ostream>
#include <stdexcept>
#include <sstream>
#include <string>

namespace KyrHost {

namespace {

// A wall with a box and a ball in front of it, about a metre from the scanner's
// start, and a ring marker on the wall below the ball.
sim::Scene demoScene()
{
    sim::Scene scene;
    scene.addPlane({0, 0, 0.2}, {0, 0, -1}, 0.8);
    scene.addBox({0.12, 0.05, 0.05}, {0.1, 0.1, 0.1}, 0.6);
    scene.addSphere({-0.2, -0.1, 0.05}, 0.12, 0.7);
    // The marker takes the wall's depth (z 0.2) and normal, so it lies flat on it; validRingCodes
    // must hold at least one code.
    scene.addMarker(sim::validRingCodes().front(), {-0.16, 0.14, 0.2}, {0, 0, -1}, {1, 0, 0});
    return scene;
}

std::shared_ptr<KyrSim::SimScanner> attachScanner()
{
    return KyrSim::plugWorldScanner(sim::makeScannerRig(), sim::makeDotPattern(), demoScene(),
                                    std::make_shared<KyrSim::SteadyClock>());
}

// Carries what the frame callback needs and what it leaves behind. It must outlive the
// demonstration call, which is given its address.
struct PlyWriter {
    std::filesystem::path folder;
    int written = 0;
    std::string error;

    // Static, because the plug-in takes a plain function pointer; the object comes back through
    // context.
    static void onFrame(void* context, unsigned int index, const float* points, int count, int columns, double)
    {
        auto* self = static_cast<PlyWriter*>(context);
        char name[32];
        // Frame 7 gives frame_000007.ply; even a ten-digit index fits the 32 characters.
        std::snprintf(name, sizeof name, "frame_%06u.ply", index);
        try {
            writeSparsePly(self->folder / name, points, count, columns);
            ++self->written;
        } catch (const std::exception& e) {
            // The exception stops here instead of running on through the plug-in that made the
            // call. The frame is not counted, and the text of the latest failure is kept.
            self->error = e.what();
        }
    }
};

// The live loop on the attached scanner: a live run, then the recording replayed twice.
bool runLiveLoopDemo(PluginLibrary& library, const ScannerDemoSettings& settings, const std::function<void()>& idle,
                     std::ostream& out)
{
    // The cast is unchecked: the function type must match what the plug-in exports under this
    // name.
    auto demo = reinterpret_cast<KyrLiveLoopDemoFunction>(library.findSymbol("KyrLiveLoopDemo"));
    if (!demo) {
        out << "The plug-in offers no live loop demonstration\n";
        return false;
    }
    const std::string pictures = settings.livePictures.string();
    // The request holds only a pointer into pictures, which therefore has to live until the call
    // is over; null stands for no folder.
    KyrLiveLoopDemoRequest request{settings.liveFrames, 30.0, pictures.empty() ? nullptr : pictures.c_str()};
    KyrLiveLoopDemoResult result{};
    // The call gets its own thread so that this one can run idle between waits of 10 ms until it
    // ends.
    auto running = std::async(std::launch::async, [&] { return demo(&request, &result); });
    while (running.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) idle();
    if (running.get() != 0) {
        out << "Live loop demonstration failed: " << result.error << '\n';
        return false;
    }
    std::ostringstream text; // its number format stays its own
    text << std::fixed << std::setprecision(1) << "Live run on the scanner: took " << result.liveTaken << " frames in "
        << result.liveSeconds << " s, skipped " << result.liveSkipped << " that the scanner grabbed meanwhile; "
        << (result.tracked ? "frames tracked" : "frames recorded untracked (no per-frame program in this build)")
        << "\nRecording " << result.recordingPath << " holds " << result.recordedFrames << " frames\n"
        << "Replayed it twice through the live loop: " << result.replayedFrames[0] << " and "
        << result.replayedFrames[1] << " frames, " << (result.replaysEqual ? "identical" : "different") << ", "
        << result.replayFramesPerSecond << " frames per second\n";
    text << "The live run's marker search left " << result.ringMarkers << " ring-marker targets, its line tracking "
         << result.lineFeatures << " line features; the 3-D view followed the scanner with " << result.viewMoves
         << " camera moves\n";
    if (result.overlayPictures >= 0)
        text << "The models overlay drew the project's scans into " << result.overlayPictures
             << " live pictures (" << result.overlayPixels << " pixels)\n";
    if (!pictures.empty()) text << "Saved " << result.picturesSaved << " live pictures in " << pictures << '\n';
    if (result.viewPicture[0]) text << "The 3-D view after the live run: " << result.viewPicture << '\n';
    out << text.str();
    // The run counts as good only when both replays came out equal; the other figures are just for
    // reading.
    return result.replaysEqual != 0;
}

} // namespace

bool runScannerDemo(PluginLibrary& library, const ScannerDemoSettings& settings, const std::function<void()>& idle,
                    std::ostream& out)
{
    auto demo = reinterpret_cast<KyrCaptureDemoFunction>(library.findSymbol("KyrCaptureDemo"));
    if (!demo) {
        out << "The plug-in offers no capture demonstration\n";
        return false;
    }
    PlyWriter ply;
    ply.folder = settings.folder / "ply";
    std::error_code ec;
    std::filesystem::create_directories(ply.folder, ec);
    // A folder that already exists is no error, so the demonstration can run again in the same
    // place.
    if (ec) {
        out << "Cannot create " << ply.folder.string() << ": " << ec.message() << '\n';
        return false;
    }
    const std::string recording = (settings.folder / "sequence.qvr").string();
    // The scanner's calibration file is kept with the user's calibrations.
    const Vek_1_1::String calibrations = KyrFile::getDataFolder(2) + Vek_1_1::String(L"/Calibrations");
    std::filesystem::create_directories(calibrations.stringAnsi(), ec);
    VgCaptureDevice::setCalibrationFolder(calibrations);
    const auto scanner = attachScanner();
    out << "Simulated scanner attached\n";

    KyrCaptureDemoRequest request{recording.c_str(), settings.frames, settings.framesPerSecond, 30.0,
                                  &PlyWriter::onFrame, &ply};
    KyrCaptureDemoResult result{};
    auto running = std::async(std::launch::async, [&] { return demo(&request, &result); });
    while (running.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        idle();
    }
    // The code is judged only after the scanner is unplugged, so a failed capture detaches it too.
    // A failure also skips the live loop.
    const int code = running.get();
    const bool liveLoop = code == 0 && runLiveLoopDemo(library, settings, idle, out);
    // The removal reaches the plug-in now, so that it closes the scanner before it shuts down.
    KyrSim::SimUsb::instance().unplug(scanner);
    VgCaptureMgr::poll();
    idle();

    if (code != 0) {
        out << "Capture demonstration failed: " << result.error << '\n';
        return false;
    }
    // One frame that could not be written fails the whole run, even if later ones succeeded.
    if (!ply.error.empty()) {
        out << ply.error << '\n';
        return false;
    }
    out << "Recorded " << result.recordedFrames << " frames into " << recording << " (the consumer took "
        << result.consumedFrames << " at " << settings.framesPerSecond << " frames per second)\n"
        << "Replayed " << result.replayedFrames << " frames: " << std::fixed << std::setprecision(0)
        << result.dotsPerFrame << " dots per frame, " << std::setprecision(1) << result.msPerFrame
        << " ms per frame, infrared exposure " << std::setprecision(2) << result.minIrExposureMs << " to "
        << result.maxIrExposureMs << " ms\n"
        << "Sparse points written to " << ply.written << " PLY files in " << ply.folder.string() << '\n';
    // Success needs a PLY file for each replayed frame: 40 replayed and 39 written gives false, as
    // does a failed live loop.
    return ply.written == result.replayedFrames && liveLoop;
}

} // namespace KyrHost
