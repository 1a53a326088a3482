// The live loop's demonstration (see KyrLiveLoopDemoApi.h).
#include "src/Base/AttrAccess.h"
#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"
#include "src/Base/ProgressChannel.h"
#include "src/Base/VgLogging.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/LineFeatures.h"
#include "src/DataStructures/RecordingFile.h"
#include "src/DataStructures/RenderTools.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/Target.h"
#include "src/DataStructures/Targets.h"
#include "src/DataStructures/Videogrammetry.h"
#include "src/Devices/UIState.h"
#include "src/Devices/VgVideoCapture.h"
#include "src/LiveLoop/FrameProgram.h"
#include "src/LiveLoop/LoopState.h"
#include "src/LiveLoop/MainVideoLoop.h"
#include "src/Processing/KyrCmdTools.h"
#include "src/Processing/KyrLiveLoopDemoApi.h"
#include "src/Processing/RecordingFunctors.h"

#include "KyrFile/KyrQvr.h"
#include "Tam3d/OglViewer.h"
#include "TamLib/FunctorThreadSync.h"

#include <opencv2/imgcodecs.hpp>

#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;
using Clock = std::chrono::steady_clock;

namespace {

// While it lives, every live picture of the loop goes into `folder` as
// "live_NNNNNN.png" (numbered in order); nothing without a folder.
class PictureSaver {
public:
    // Records a live run on the scanner, replays the recording twice and checks that both replays
    // give identical frames. KyrLiveLoopDemo checks its preconditions, then hands the live run and
    // each replay to the processing worker and waits for them. The calling thread watches the run,
    // counts view moves and asks for the stop, while the worker fills in the run's figures before
    // it finishes. Everything is reported through one result structure. PictureSaver and
    // UntrackedRuns change the loop's setup only for their own lifetime, so early returns undo the
    // changes too.
    PictureSaver(MainVideoLoop& loop, const char* folder, KyrLiveLoopDemoResult& result) : m_loop(loop)
    {
        if (!folder || !*folder) return;
        const std::string base = folder;
        // The folder text is copied into the sink, but the result is held by reference and so must
        // outlive this object.
        m_loop.setPictureSink([base, &result](const cv::Mat& picture) {
            char name[32];
            // The number comes from the pictures saved so far, so a failed write leaves no gap:
            // the next picture takes the same number.
            std::snprintf(name, sizeof name, "/live_%06d.png", result.picturesSaved + 1);
            try {
                if (cv::imwrite(base + name, picture)) ++result.picturesSaved;
            } catch (const cv::Exception& e) {
                KYR_LOG(3, "Live picture %hs not saved: %hs", (base + name).c_str(), e.what());
            }
        });
        m_active = true;
    }
    ~PictureSaver()
    {
        // Removes the sink only if this object set one; without a folder the loop's sink is not
        // touched.
        if (m_active) m_loop.setPictureSink({});
    }
    PictureSaver(const PictureSaver&) = delete;
    PictureSaver& operator=(const PictureSaver&) = delete;

private:
    MainVideoLoop& m_loop;
    bool m_active = false;
};

using FrameRecord = std::tuple<std::uint32_t, std::uint64_t, std::uint32_t, double, double, double>;

// Returns 1 so that callers can write "return fail(...)". A text longer than the error field is
// cut but still ends in a zero.
int fail(KyrLiveLoopDemoResult& result, const char* text)
{
    std::snprintf(result.error, sizeof result.error, "%s", text);
    return 1;
}

VgVideoCapture* attachedCapture(double waitSeconds)
{
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(waitSeconds));
    for (;;) {
        // The state is looked up anew on each pass because it may appear only while waiting. The
        // check comes before the time test, so a wait of 0 still looks once.
        if (const SmartPtr<UIState> state = KyrStartup::uiState())
            if (VgVideoCapture* capture = state->isCaptureOpened()) return capture;
        if (Clock::now() > end) return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::vector<FrameRecord> framesOf(const Tam::Sequence& sequence)
{
    std::vector<FrameRecord> records;
    if (const Tam::Frames* frames = sequence.frames())
        for (const auto& f : frames->fields([](Tam::Frame*) { return true; })) {
            const auto p = f->position();
            // Replays are compared record by record with ==, so order, flags and the exact
            // position values all count, without a tolerance.
            records.emplace_back(f->index(), f->timestamp(), f->flags(), p.x, p.y, p.z);
        }
    return records;
}

String recordingPathOf(const SmartPtr<Tam::Sequence>& sequence)
{
    const auto file = Tam::Videogrammetry::getFolder<Tam::RecordingFile>(SmartPtr<Tam::Object>(sequence.get()));
    return file ? file->getFileInfo().dataPath : String(L"");
}

// Where the sequence's 3-D view camera stands; nothing without a view.
std::optional<Vek_1_1::Vec3d<float>> viewCameraPosition(Tam::Sequence& sequence)
{
    const SmartPtr<Tam::OglViewer> viewer = RenderTools::sequenceOglViewer(sequence);
    const SmartPtr<Tam::Camera> camera = viewer ? viewer->getCamera() : nullptr;
    if (!camera) return std::nullopt;
    return camera->getCamPos();
}

// The sequence's 3-D view as a PNG file in `folder`; its path, or "" when there is no view.
std::string saveViewPicture(Tam::Sequence& sequence, const char* folder)
{
    const SmartPtr<Tam::OglViewer> viewer = RenderTools::sequenceOglViewer(sequence);
    if (!viewer || !folder || !*folder) return {};
    // Without this the picture could miss scans that the run has added since the display was last
    // built.
    viewer->rebuildDisplayContent(); // the scans made so far
    const SmartPtr<Tam::Image> image = viewer->renderToImage(false);
    if (!image || image->width() < 1 || image->height() < 1) return {};
    cv::Mat picture(image->height(), image->width(), CV_8UC3);
    for (int y = 0; y < image->height(); ++y)
        for (int x = 0; x < image->width(); ++x) {
            std::uint8_t r = 0, g = 0, b = 0;
            image->getColor(x, y, r, g, b);
            // Row 0 of the image goes to the last row of the PNG: with a height of 480, y = 0
            // lands in row 479. OpenCV stores colours as blue, green, red, hence the swapped
            // order.
            picture.at<cv::Vec3b>(image->height() - 1 - y, x) = cv::Vec3b(b, g, r); // bottom row first
        }
    const std::string path = std::string(folder) + "/view3d.png";
    try {
        return cv::imwrite(path, picture) ? path : std::string();
    } catch (const cv::Exception& e) {
        KYR_LOG(3, "3-D view picture %hs not saved: %hs", path.c_str(), e.what());
        return {};
    }
}

// What the live run's marker search and line tracking left in the sequence.
void countLiveResults(const Tam::Sequence& sequence, KyrLiveLoopDemoResult& result)
{
    if (const Tam::Targets* targets = sequence.targets())
        result.ringMarkers = static_cast<int>(
            targets->targetsOf([](Tam::Target* t) { return t && (t->flags() & Tam::TargetFlag::RingMarker) != 0; })
                .size());
    if (const Tam::LineFeatures* lines = sequence.lineFeatures()) result.lineFeatures = static_cast<int>(lines->size());
}

// A live run as the recording functor starts it, stopped once `frames` frames
// were taken. The frames taken are counted as they arrive: a tracked run
// removes frames it could not track, so the sequence may hold fewer.
bool liveRun(MainVideoLoop& loop, Tam::FunctorThread& worker, VgVideoCapture& capture, int frames,
             const char* pictures, KyrLiveLoopDemoResult& result, String& recording)
{
    // The empty path asks autoSequence for a live name and leaves the timestamp unset.
    const SmartPtr<Tam::Sequence> sequence = KyrCmdTools::autoSequence(String(L""), 0);
    if (!sequence) return false;
    const SmartPtr<Options> options = PluginServices::opts();
    // Mode 6 applies when there are no options.
    const auto mode = static_cast<std::uint32_t>(options ? getOptionValue<int>(*options, L"RecordingMode") : 6);
    // Clears the progress status before the run is queued, so that a stop left over from earlier
    // work does not carry over into it.
    setProgressStatus(0);
    // The functor refers to locals of this function, among them the sequence and the mode. Once it
    // is queued, the function must not return before the functor has ended, which the wait loop
    // below ensures.
    const SmartPtr<Tam::FunctorThreadSync> run(new Tam::FunctorThreadSync(Tam::makeFunctor([&] {
        loop.run(sequence, mode | LoopState::SensorRun, &capture, VgVideoCapture::kOrvandine);
        // The path and the counts are read here on the worker, after run has returned and before
        // finish is called.
        recording = recordingPathOf(sequence);
        countLiveResults(*sequence, result);
        result.overlayPictures = loop.overlayPictures();
        result.overlayPixels = loop.overlayPixels();
        const std::vector<int>& taken = loop.liveIndices();
        result.liveTaken = static_cast<int>(taken.size());
        // The indices are the scanner's grab numbers, so gaps show frames not taken. For 10, 12
        // and 15 the span is 15 - 10 + 1 = 6; less the 3 taken, 3 were skipped. An empty list has
        // no first or last entry and keeps 0.
        if (!taken.empty()) result.liveSkipped = taken.back() - taken.front() + 1 - result.liveTaken;
        loop.finish();
    })));
    // Counted by the loop: the frames themselves are the loop thread's while it runs.
    const unsigned long before = loop.framesAdded();
    const auto start = Clock::now();
    if (!worker.addFunctorToQueue(SmartPtr<Tam::GenericFunctor>(run.get()))) return false;
    std::optional<Vek_1_1::Vec3d<float>> viewAt;
    bool stopped = false;
    // Each pass waits up to 10 ms for the run to end and then looks at the view and the frame
    // count. Several camera moves within one pass therefore count as one.
    while (!run->wait(std::chrono::milliseconds(10))) {
        if (const auto at = viewCameraPosition(*sequence); at && (!viewAt || !(*at == *viewAt))) {
            // The first position seen is only the starting point and not a move.
            if (viewAt) ++result.viewMoves;
            viewAt = at;
        }
        // The limit stays exceeded on every later pass; stopped makes sure that the picture and
        // the stop request happen once. The run may take a few more frames before it reacts, so
        // liveTaken can be above the number asked for.
        if (loop.framesAdded() - before >= static_cast<unsigned long>(frames) && !stopped) {
            // The 3-D view as the run leaves it, before the run's end moves it once more.
            const std::string view = saveViewPicture(*sequence, pictures);
            std::snprintf(result.viewPicture, sizeof result.viewPicture, "%s", view.c_str());
            setProgressStatus(ProgressStatus::UserStop);
            stopped = true;
        }
    }
    result.liveSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Takes the stop request back once the run has ended, so that the replays do not start with
    // it.
    setProgressStatus(0);
    return true;
}

// While it lives, the live loop runs without a per-frame program: the
// replays show that the loop reads a recording the same way each time, and
// two tracked replays of one recording were seen to differ.
class UntrackedRuns {
public:
    // The installed program is remembered before the slot is emptied; the other order would lose
    // it.
    UntrackedRuns() : m_program(FrameProgram::installed()) { ServiceSlot<FrameProgram>::install(nullptr); }
    ~UntrackedRuns() { ServiceSlot<FrameProgram>::install(m_program); }
    UntrackedRuns(const UntrackedRuns&) = delete;
    UntrackedRuns& operator=(const UntrackedRuns&) = delete;

private:
    // Not owned, only kept for putting back. It may be null, and the slot then simply stays empty.
    const FrameProgram* m_program;
};

// One replay through the replay functor on worker 4; the frames it gave.
std::vector<FrameRecord> replay(Tam::FunctorThread& worker, const String& recording, double& seconds)
{
    // Each replay gets a sequence of its own, so the second cannot pick up frames from the first.
    // If none is created, the frame list is empty and seconds keeps the caller's 0.
    const SmartPtr<Tam::Sequence> sequence = KyrCmdTools::autoSequence(recording, 0);
    if (!sequence) return {};
    const SmartPtr<ReplaySequence> functor(new ReplaySequence(sequence));
    const auto start = Clock::now();
    // Blocks until the worker has run the functor, so the frames can be read right after it. The
    // time measured includes any wait for work queued earlier.
    Tam::FunctorThreadSync::runOnThread(worker, SmartPtr<Tam::GenericFunctor>(functor.get()));
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return framesOf(*functor->sequence());
}

} // namespace

extern "C" int KyrLiveLoopDemo(const KyrLiveLoopDemoRequest* request, KyrLiveLoopDemoResult* result)
{
    // Without a result there is nowhere to put an error text, so only the return value tells. The
    // others return 1 with a text, and 0 means that both replays agreed.
    if (!result) return 1;
    *result = KyrLiveLoopDemoResult{};
    if (!request || request->liveFrames <= 0) return fail(*result, "no frames asked for");
    MainVideoLoop* loop = PluginServices::loop();
    const SmartPtr<Tam::FunctorThread> worker = PluginServices::worker(PluginWorker::Processing);
    if (!loop || !worker) return fail(*result, "the plug-in is not running");
    if (!KyrCmdTools::hasProjectDirectory()) return fail(*result, "no project is open for the recording");
    VgVideoCapture* capture = attachedCapture(request->waitForDeviceSeconds);
    if (!capture) return fail(*result, "no scanner was opened after it was attached");
    // Must be read before UntrackedRuns empties the slot, or it would be 0 each time.
    result->tracked = FrameProgram::installed() ? 1 : 0;
    const PictureSaver saver(*loop, request->livePictures, *result);

    String recording;
    if (!liveRun(*loop, *worker, *capture, request->liveFrames, request->livePictures, *result, recording))
        return fail(*result, "the live run could not be started");
    std::snprintf(result->recordingPath, sizeof result->recordingPath, "%s", recording.stringAnsi().c_str());
    KyrQvr reader{KyrQvr::Settings{}};
    // Counts the frames by opening the finished recording again rather than trusting the run's own
    // count. A file that does not open gives 0 and ends the demonstration just as an empty one
    // does.
    result->recordedFrames = reader.open(recording.stringAnsi()) ? static_cast<int>(reader.frameCount()) : 0;
    if (result->recordedFrames == 0) return fail(*result, "the live run recorded nothing");

    double seconds[2] = {0.0, 0.0};
    // Created only now so that the live run keeps its per-frame program; the program returns when
    // this function is left, whatever the outcome.
    const UntrackedRuns untracked;
    const std::vector<FrameRecord> first = replay(*worker, recording, seconds[0]);
    const std::vector<FrameRecord> second = replay(*worker, recording, seconds[1]);
    result->replayedFrames[0] = static_cast<int>(first.size());
    result->replayedFrames[1] = static_cast<int>(second.size());
    // Two empty lists would compare equal, so two replays without frames are ruled out first.
    result->replaysEqual = !first.empty() && first == second ? 1 : 0;
    result->replayFramesPerSecond = seconds[1] > 0.0 ? static_cast<double>(second.size()) / seconds[1] : 0.0;
    return result->replaysEqual ? 0 : fail(*result, "the two replays differ");
}
