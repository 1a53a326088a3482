/*
 * Records a number of frames from the attached scanner to a file, then replays that file and
 * reports what came back. The C entry point waits for the capture that hot-plug opens, hands it to
 * record() and reads the file through a second capture in replay(), whose callback gathers the
 * sums and exposure extremes. The recording must be finished before the replay starts, because the
 * file's frame count is the measure for the replayed frames. Failures come back as a return value
 * of 1 with a text in the result.
 */
#include "src/Devices/VgCaptureDemo.h"

#include "src/Base/VgLogging.h"
#include "src/DataStructures/Frame.h"
#include "src/Devices/KyrCaptureDemoApi.h"
#include "src/Devices/UIState.h"

#include "KyrFile/KyrQvr.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <string>
#include <thread>

using Vek_1_1::SmartPtr;
using Vek_1_1::String;
using Clock = std::chrono::steady_clock;

namespace VgCaptureDemo {

namespace {

SmartPtr<Tamv6m2p4i30t0::Frame> newFrame()
{
    SmartPtr<Tamv6m2p4i30t0::Frame> frame(new Tamv6m2p4i30t0::Frame());
    frame->init();
    return frame;
}

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

bool record(VgVideoCapture& capture, const std::string& path, int frames, double fps, Recording& out,
            std::string& error)
{
    // The path is set before opening, so that the capture opens with its output already known.
    capture.output(String(path));
    if (!capture.open(VgVideoCapture::kOrvandine)) {
        error = "the scanner did not start the recording";
        return false;
    }
    // At 25 fps the period is 40 ms; a rate of 0 or less gives no pause at all.
    const auto period = std::chrono::duration<double>(fps > 0.0 ? 1.0 / fps : 0.0);
    auto next = Clock::now();
    bool ok = true;
    for (int i = 0; i < frames && ok; ++i) {
        std::this_thread::sleep_until(next);
        // Advances from the planned time and not from the present, so one slow frame shortens the
        // following waits and the average rate holds.
        next += std::chrono::duration_cast<Clock::duration>(period);
        ok = capture.grab(false) && capture.retrieve(newFrame(), false, true, false);
        out.consumed += ok ? 1 : 0;
    }
    capture.reset(); // ends the recording: every frame the device produced is in the file
    if (!ok)
        error = "the scanner delivered no frame within its time-out";
    KyrQvr reader{KyrQvr::Settings{}};
    // Counted in the finished file, so it can differ from the frames consumed here. A file that
    // cannot be opened counts as 0 and does not change the return value.
    out.recorded = reader.open(path) ? static_cast<int>(reader.frameCount()) : 0;
    return ok;
}

Replay replay(const std::string& path, VgCaptureDevice::AttrContainerPtr options,
              const std::function<void(const ReplayedFrame&)>& onFrame)
{
    Replay out;
    VgVideoCapture capture(std::move(options));
    out.opened = capture.open(String(path));
    if (!out.opened)
        return out;
    unsigned long previous = 0; // the file's number of the last frame grabbed
    for (;;) {
        const auto start = Clock::now();
        if (!capture.grab(true))
            break;
        // The device moves on to the next frame of the file when one cannot
        // be retrieved: the numbers it passed over count as lost.
        const unsigned long number = capture.frame();
        // Numbers start at 1, so with previous at 0 a first frame 3 means that 1 and 2 are lost.
        // After frame 4, a grab of 7 adds 7 - 4 - 1 = 2. The comparison also keeps the unsigned
        // subtraction from wrapping when the number does not advance.
        if (number > previous + 1) {
            KYR_LOG(3, L"Replay of %hs: frames %d to %d could not be retrieved", path.c_str(),
                    static_cast<int>(previous + 1), static_cast<int>(number - 1));
            out.unretrieved += static_cast<int>(number - previous - 1);
        }
        // Set before the retrieval, so a frame that fails there is counted once, below, and not
        // again as a gap.
        previous = number;
        const SmartPtr<Tamv6m2p4i30t0::Frame> frame = newFrame();
        if (!capture.retrieve(frame, false, true, true)) {
            KYR_LOG(3, L"Replay of %hs: frame %d could not be retrieved", path.c_str(), static_cast<int>(number));
            ++out.unretrieved;
            continue;
        }
        ReplayedFrame r;
        // Covers the grab and the retrieval, but not the callback's own time.
        r.milliseconds = msSince(start);
        r.index = frame->index();
        r.timestamp = frame->timestamp();
        r.colour = frame->colorData()->colorImg();
        r.pyramidLevels = frame->colorData()->pyramid().size() / 2; // an image and its derivatives per level
        r.sparse = frame->depthData()->sparse();
        if (!capture.getIrExposureInfo(&r.irExposureMs, nullptr))
            r.irExposureMs = 0.0;
        ++out.replayed;
        if (onFrame)
            onFrame(r);
    }
    return out;
}

} // namespace VgCaptureDemo

namespace {

int fail(KyrCaptureDemoResult& result, const std::string& text)
{
    // A text longer than the field is cut and still terminated.
    std::snprintf(result.error, sizeof result.error, "%s", text.c_str());
    return 1;
}

// The capture that hot-plug opened for the attached scanner.
VgVideoCapture* attachedCapture(double waitSeconds)
{
    const SmartPtr<UIState> state = KyrStartup::uiState();
    if (!state)
        return nullptr;
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(waitSeconds));
    for (;;) {
        // Tested before the deadline, so even a wait of 0 seconds looks once. The capture belongs
        // to the load-time state object, which outlives the local reference.
        if (VgVideoCapture* capture = state->isCaptureOpened())
            return capture;
        if (Clock::now() > end)
            return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

} // namespace

extern "C" int KyrCaptureDemo(const KyrCaptureDemoRequest* request, KyrCaptureDemoResult* result)
{
    // Without a result there is nowhere to put a text, so only the code tells of the failure.
    if (!result)
        return 1;
    *result = KyrCaptureDemoResult{};
    if (!request || !request->recordingPath || request->frames <= 0)
        return fail(*result, "no recording file or no frames asked for");
    VgVideoCapture* capture = attachedCapture(request->waitForDeviceSeconds);
    if (!capture)
        return fail(*result, "no scanner was opened after it was attached");
    VgCaptureDemo::Recording recording;
    std::string error;
    const bool recorded =
        VgCaptureDemo::record(*capture, request->recordingPath, request->frames, request->framesPerSecond, recording,
                              error);
    // Filled in before the failure check, so a broken recording still reports how far it got.
    result->consumedFrames = recording.consumed;
    result->recordedFrames = recording.recorded;
    if (!recorded)
        return fail(*result, error);

    double dots = 0.0, ms = 0.0;
    // Infinity lets the first frame set the minimum. It is replaced by 0 below if no frame was
    // replayed.
    double minExposure = std::numeric_limits<double>::infinity(), maxExposure = 0.0;
    const VgCaptureDemo::Replay replay =
        VgCaptureDemo::replay(request->recordingPath, nullptr, [&](const VgCaptureDemo::ReplayedFrame& frame) {
            // Each row of the sparse matrix counts as one dot.
            dots += frame.sparse.rows;
            ms += frame.milliseconds;
            minExposure = std::min(minExposure, frame.irExposureMs);
            maxExposure = std::max(maxExposure, frame.irExposureMs);
            if (request->onFrame)
                request->onFrame(request->context, frame.index, frame.sparse.empty() ? nullptr : frame.sparse.ptr<float>(),
                                 frame.sparse.rows, frame.sparse.cols, frame.milliseconds);
        });
    if (!replay.opened)
        return fail(*result, "the recording cannot be replayed");
    const int replayed = replay.replayed;
    result->replayedFrames = replayed;
    result->unretrievedFrames = replay.unretrieved;
    result->dotsPerFrame = replayed ? dots / replayed : 0.0;
    result->msPerFrame = replayed ? ms / replayed : 0.0;
    result->minIrExposureMs = replayed ? minExposure : 0.0;
    result->maxIrExposureMs = maxExposure;
    if (replay.unretrieved > 0)
        return fail(*result, std::to_string(replay.unretrieved) + " of the recording's frames could not be retrieved");
    // The unretrieved count is 0 by now, so this finds frames missing at the end, where no later
    // number reveals the gap: 98 replayed of 100 recorded fails here.
    if (replayed + replay.unretrieved != recording.recorded)
        return fail(*result, "the replay ended after " + std::to_string(replayed) + " of " +
                                 std::to_string(recording.recorded) + " frames");
    // Reached with 0 replayed only when the file's count is 0 too.
    return replayed > 0 ? 0 : fail(*result, "the recording holds no frame");
}
