// The object, a run from start to end, finish, and the device-button handler.
#include "src/LiveLoop/MainVideoLoop.h"

#include "src/Base/KyrCmdDispatcher.h"
#include "src/Base/KyrException.h"
#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"
#include "src/Base/ProgressChannel.h"
#include "src/Base/VgLogging.h"
#include "src/DataStructures/Features.h"
#include "src/DataStructures/FollowCamera.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/ProjectTools.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/Targets.h"
#include "src/DataStructures/Video.h"
#include "src/Devices/VgVideoCapture.h"
#include "src/LiveLoop/GrabAhead.h"
#include "src/LiveLoop/LiveFrameDrawing.h"
#include "src/LiveLoop/LiveStatusMessages.h"
#include "src/LiveLoop/LoopOptions.h"
#include "src/LiveLoop/LoopWindows.h"
#include "src/LiveLoop/OverlayRendererCV.h"
#include "src/LiveLoop/StageClock.h"
#include "src/ScanPoints/StrayPointFilter.h"

#include <cfloat>
#include <memory>
#include <optional>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

// Drives one capture run from start to end on the calling thread. run() stores the sequence and
// both state words and enters loop(), which puts set-up, the repeated pass() and tear-down in a
// fixed order. Each pass takes the newest frame through marker search, processing, speed
// smoothing, drawing and image release. Passes share the smoothing windows handed in by loop(),
// and they end through the state words, through the `ended` flag, or both. finish() drops the
// sequence afterwards, so results must be read before it.
constexpr const wchar_t* kButtonPress = L"Kyr:OrvandineButtonPress";
constexpr OptionKey<bool> kFollowCameraPaused(L"FollowCameraPaused");
constexpr unsigned kOpenCaptureFile = 53093;
constexpr unsigned kInitializeSensor = 53094;

// The flash state of Options::trackingFlashMode: 0 off, 1 automatic, 2 on.
VgCaptureDevice::ComponentState flashState(int trackingFlashMode)
{
    // 0 and every value outside 1 and 2 give Off, so an unexpected option value never switches the
    // flash on.
    switch (trackingFlashMode) {
    case 1: return VgCaptureDevice::Automatic;
    case 2: return VgCaptureDevice::On;
    default: return VgCaptureDevice::Off;
    }
}

} // namespace

Vek_1_1::TamClass* MainVideoLoop::Class()
{
    // The function-local static is built once, at the first call, so every call returns the same
    // address.
    static Vek_1_1::ClassCreator<MainVideoLoop> record(String(L"MainVideoLoop"), Tam::Object::Class(),
                                                       &PluginServices::resourceModule());
    return &record;
}
const Vek_1_1::TamClass* MainVideoLoop::getClassType() const { return Class(); }

MainVideoLoop::MainVideoLoop(SmartPtr<Options> options) : m_givenOptions(std::move(options)) {}

MainVideoLoop::~MainVideoLoop()
{
    // Must run while the members are still alive: it releases the frames' images and takes this
    // object's handlers out of the dispatcher, which would otherwise keep a pointer to a destroyed
    // loop.
    finish();
    if (m_layoutObserved)
        if (Tam::Attribute* layout = options().getAttribute(LoopOptions::kTrackingWindowLayoutToken))
            layout->removeObserver(this);
}

void MainVideoLoop::init(int createType, const Tam::AttrContainer* source) { Object::init(createType, source); }

Options& MainVideoLoop::options()
{
    if (m_givenOptions) return *m_givenOptions;
    if (const SmartPtr<Options> plugin = PluginServices::opts()) {
        // Keeping a counted pointer gives the returned reference an owner. If the plug-in later
        // has no store, the last one seen here stays in use instead of a new one being made.
        if (m_ownOptions != plugin) m_ownOptions = plugin;
        return *m_ownOptions;
    }
    if (!m_ownOptions) {
        m_ownOptions = SmartPtr<Options>(new Options());
        m_ownOptions->init();
    }
    return *m_ownOptions;
}

Tam::Frame* MainVideoLoop::newestFrame() const
{
    Tam::Frames* frames = m_sequence ? m_sequence->frames() : nullptr;
    // The index is -1 as unsigned, which counts from the end; the size test before it keeps an
    // empty sequence from being indexed.
    return frames && frames->size() > 0 ? frames->get(static_cast<unsigned>(-1)) : nullptr;
}

Tam::Frame* MainVideoLoop::frameBeforeNewest() const
{
    Tam::Frames* frames = m_sequence ? m_sequence->frames() : nullptr;
    return frames && frames->size() > 1 ? frames->get(static_cast<unsigned>(-2)) : nullptr;
}

int MainVideoLoop::run(SequencePtr sequence, std::uint32_t mode, VgVideoCapture* capture, int deviceType)
{
    // Refused before anything is stored, so an earlier run's sequence and state stay as they were.
    if (!sequence) return 1;
    m_sequence = std::move(sequence);
    m_deviceType = deviceType;
    // Both words are set before loop(), because it already asks runningFile() and runningSensor()
    // ahead of set-up.
    m_state.nominal(mode);
    m_state.current(mode);
    return loop(capture);
}

void MainVideoLoop::finish()
{
    // Images are released while m_sequence still holds the frames; after the reset below they
    // could not be reached from here. With no sequence only the handlers and state words are
    // cleared, so a second call does no harm.
    if (m_sequence)
        if (Tam::Frames* frames = m_sequence->frames())
            for (const FramePtr& frame : frames->fields([](Tam::Frame*) { return true; }))
                frame->releaseAllImages(false, false);
    if (const auto dispatcher = PluginServices::dispatcher()) dispatcher->clear(this);
    m_sequence.reset();
    m_state.nominal(0);
    m_state.current(0);
}

bool MainVideoLoop::sequenceRunning()
{
    Tam::Frame* newest = newestFrame();
    if (!newest || ((m_sequence->flags() & Tam::Sequence::Started3D) && !(newest->flags() & Tam::PoseValid))) {
        // Only current loses the bit. If nominal has Process, passesGoOn() turns false and the run
        // ends before another pass.
        clear(LoopState::Process);
        return false;
    }
    return true;
}

void MainVideoLoop::setupCalibration()
{
    if (m_sequence && m_capture) m_sequence->camera(m_capture);
}

int MainVideoLoop::loop(VgVideoCapture* capture)
{
    if (!m_sequence) return 1;
    const SmartPtr<KyrCmdDispatcher> dispatcher = PluginServices::dispatcher();
    Options& o = options();
    // Remembered because the device button toggles this option during the run; the value is
    // written back once the passes are over.
    const bool followPaused = LoopOptions::get<bool>(o, kFollowCameraPaused);
    if (dispatcher) dispatcher->registerHandler(String(kButtonPress), 0, &MainVideoLoop::onDeviceButtonPress, this);
    // Shared by both ways out of loop(): failed set-up and normal end.
    const auto unregister = [&] {
        if (dispatcher)
            dispatcher->unregisterHandler(String(kButtonPress), 0, &MainVideoLoop::onDeviceButtonPress, this);
    };

    // Held in an optional so that the progress display can be ended before the passes begin, not
    // only when the function returns.
    std::optional<ProgressPieScope> pie;
    pie.emplace(runningFile() ? kOpenCaptureFile : kInitializeSensor);
    if (!capture) m_ownCapture = std::make_unique<VgVideoCapture>(SmartPtr<Tam::AttrContainer>(&o));
    m_capture = capture ? capture : m_ownCapture.get();

    if (int result = setup(); result != 0) {
        // Tear-down gets the caller's argument, not m_capture, so null still tells it that the
        // loop's own capture was used. It takes result by reference, so the code returned below is
        // the one it leaves.
        teardown(capture, result);
        pie.reset();
        unregister();
        return result;
    }
    if (runningSensor())
        KYR_LOG(5, L"Capture from %s", m_capture->getCaptureDeviceIdent().c_str());
    else
        KYR_LOG(5, L"Processing from file");
    if (m_capture->output().isEmpty())
        KYR_LOG(5, L"No recording");
    else
        KYR_LOG(5, L"Recording to %s", m_capture->output().c_str());
    setupProcessing();
    pie.reset();

    Windows w(m_ticks);
    w.freeDiskSpace = KyrCmdTools::freeDiskSpace();
    w.followDistance = LoopOptions::get<double>(o, L"FollowCameraIncreaseMaxDist");
    w.runTimer.start();
    const int loopInitMode = m_sequence->loopInitMode();
    if (runningSensor())
        if (VgCaptureDevice* device = m_capture->getDevice())
            device->command(VgCaptureDevice::Flash, flashState(o.trackingFlashMode()));

    int result = 0;
    // `ended` is needed beside the state test. With nominal 0x1000004, clearing the low byte
    // leaves 0x1000000, bit 0x4 is missing and the loop stops; with nominal 0x1000000 the same
    // clearing would change nothing and the passes would go on.
    bool ended = false;
    while (!ended && m_state.passesGoOn()) result = pass(w, loopInitMode, ended);
    // A frame grabbed ahead that no pass took is dropped, as never grabbed.
    m_grabAhead.reset();

    // Handlers go first, so that a late button press cannot toggle the pause option after it has
    // been restored.
    unregister();
    LoopOptions::set<bool>(o, kFollowCameraPaused, followPaused);
    endOfRun(w, result);
    logStatistics(w);
    KYR_LOG(5, L"Stopped because %s", KyrException::message(result).c_str());
    const int state = teardown(capture, result);
    // Tear-down's code replaces only a plain end or a user stop; a more specific code, such as a
    // track loss or device failure, is kept.
    if (result == ProgressStatus::UserStop || result == 0) result = state;
    return result;
}

int MainVideoLoop::pass(Windows& w, int loopInitMode, bool& ended)
{
    w.passTimer.start();
    if (const int grabbed = grabFrame(); grabbed != 0) {
        clear(LoopState::kLowByte);
        ended = true;
        return grabbed;
    }
    // A counted pointer keeps the frame alive for the whole pass, even if processing takes it out
    // of the sequence.
    const FramePtr frame(newestFrame());
    int result = 0;
    {
        Tam::FramesImageUseScope inUse(frame);
        // The next frame is grabbed while this one is processed; the rest of
        // the pass uses the capture again.
        StageClock stage;
        startGrabAhead();
        const bool queueMarkers = searchMarker(loopInitMode, frame);
        m_stages.markersMs = stage.lap();
        const int processed = processFrame();
        // Done before the result is tested, so the early return below is covered too. Time spent
        // here counts towards programMs.
        if (m_grabAhead) m_grabAhead->finish();
        m_stages.programMs = stage.lap();
        if (processed != 0) {
            clear(LoopState::kLowByte);
            ended = true;
            return processed;
        }
        if (queueMarkers) queueMarkerSearch(frame);
        // Uses the speeds of earlier passes, since this frame's speed is added further down; an
        // empty window counts as 0.
        adjustFollowDistance(w.followDistance, runningSensor() && !w.speed.empty() ? w.speed.mean() : 0.0);
        VgCaptureDevice* device = m_capture ? m_capture->getDevice() : nullptr;
        w.gps.add(device ? device->deviceGrabState().rate.load() : w.fps.max());

        const double s = frameSpeed(frame);
        // DBL_MAX means that no speed could be found. It stays out of the window, where one such
        // value would ruin the mean; the frame then gets 0, while the capture is passed DBL_MAX
        // itself.
        if (s != DBL_MAX) w.speed.add(s);
        if (frame) frame->speed(s == DBL_MAX ? 0.0 : w.speed.median());
        if (m_capture) m_capture->speed(s == DBL_MAX ? DBL_MAX : w.speed.median());

        if (!inFindMode() && m_liveStrayFilter && frame)
            Tam::FilterStrayPoints::queueForFrame(m_sequence, frame, static_cast<std::uint32_t>(m_strayWindow));
        const String status = LoopOptions::get<bool>(options(), L"ShowIRExposureStats") && m_capture
                                  ? m_capture->statusDescription()
                                  : String(L"");
        if (frame) drawFrame(*frame, w.fps.mean(), w.gps.mean(), status);
        followCamera(frameBeforeNewest(), w.followDistance, false);
        m_lastPass = {w.fps.mean(), w.gps.mean(), w.followDistance};

        // A progress status outranks a stop request: its own code is returned, and UserStop only
        // when the status is 0.
        if (const int v = getProgressStatus(); v != 0) {
            stop();
            result = v;
        } else if (is(LoopState::StopRequested)) {
            result = ProgressStatus::UserStop;
        }
        w.runTimer.stop();
        const unsigned long captured = m_capture ? m_capture->frames() : 0;
        if (frame)
            drawImageQuality(*frame, w.runTimer.last(), static_cast<std::uint32_t>(captured), frame->speed(),
                             w.freeDiskSpace);
        releaseImages();
        // The measured time includes drawing and image release. A pass of 40 ms adds 25 frames per
        // second; one measured as 0 adds 1000 instead of dividing by zero.
        w.passTimer.stop();
        // A pass shorter than the tick count's resolution counts as one tick.
        w.fps.add(1.0 / std::max(w.passTimer.last(), 0.001));
        adjustFrameRate(w.fps.max());
        m_stages.restMs = stage.lap();
        // Reached only by completed passes; those left early through a failed grab or failed
        // processing add no entry.
        m_passStages.push_back(m_stages);
    }
    // Record only: nothing needs the frame's images once its pass is over (the recording keeps them).
    if (frame && !(nominal() & LoopState::Process)) frame->releaseAllImages(false, false);
    return result;
}

void MainVideoLoop::endOfRun(Windows& w, int& result)
{
    Tam::Frames* frames = m_sequence->frames();
    followCamera(frames && frames->size() > 1 ? frames->get(1u) : nullptr, w.followDistance, false);
    VgCaptureDevice* device = m_capture ? m_capture->getDevice() : nullptr;
    if (runningSensor() && device) device->command(VgCaptureDevice::Flash, VgCaptureDevice::Off);
    if (m_liveStrayFilter)
        Tam::FilterStrayPoints::queueForSequence(m_sequence, static_cast<std::uint32_t>(m_strayWindow));
    // Catches a stop requested from another thread after the last pass had made its own test and
    // returned 0.
    if (is(LoopState::StopRequested) && result == 0) result = ProgressStatus::UserStop;
    if (runningSensor()) LoopOptions::set<int>(options(), L"LEDState", 200);
}

void MainVideoLoop::logStatistics(Windows& w) const
{
    w.runTimer.stop();
    KYR_LOG(5, L"Recording time %.1f s.", w.runTimer.last());
    // Needs m_sequence set, which loop() checks at its start. A null container is logged as 0.
    const Tam::Frames* frames = m_sequence->frames();
    const Tam::Targets* targets = m_sequence->targets();
    const Tam::Features* features = m_sequence->features();
    KYR_LOG(5, L"Key frames %d.", frames ? static_cast<int>(frames->size(Tam::ScanKinds)) : 0);
    KYR_LOG(5, L"Frames %d.", frames ? static_cast<int>(frames->size()) : 0);
    KYR_LOG(5, L"Targets %d.", targets ? static_cast<int>(targets->size()) : 0);
    KYR_LOG(5, L"Features %d.", features ? static_cast<int>(features->size()) : 0);
    KYR_LOG(5, L"%s",
            (m_sequence->flags() & Tam::Sequence::ReducedWorkload) ? L"Processing quality reduced. Run again from file."
                                                                    : L"Processing quality optimal.");
}

void MainVideoLoop::followCamera(Tam::Frame* frame, double distance, bool force) const
{
    if (m_sequence) RenderTools::followCamera(m_sequence, SmartPtr<Tam::Frame>(frame), distance, force);
}

// Static because the dispatcher takes a plain function, with the loop passed as context. It must
// be unregistered with the same arguments it was registered with.
void MainVideoLoop::onDeviceButtonPress(int, void* context)
{
    auto* loop = static_cast<MainVideoLoop*>(context);
    if (!loop) return;
    Options& o = loop->options();
    if (LoopOptions::get<bool>(o, kFollowCameraPaused)) {
        LoopOptions::set<bool>(o, kFollowCameraPaused, false);
        return;
    }
    LoopOptions::set<bool>(o, kFollowCameraPaused, true);
    loop->followCamera(loop->frameBeforeNewest(), 0.0, true);
}

int MainVideoLoop::changedNotify(Tam::Observer* changed, Tam::Observer* info)
{
    auto* attribute = dynamic_cast<Tam::Attribute*>(changed);
    // Any attribute of this option store passes this test; comparing the layouts below keeps
    // unrelated changes, or an unchanged layout, from reconfiguring the windows. Everything else
    // goes to the base class.
    if (attribute && m_video && attribute->getLocation() == &options()) {
        const int layout = options().trackingWindowLayout();
        if (layout != m_video->windowVisibilityConfig()) m_video->configureWindowVisibility(layout);
        return 0;
    }
    return Object::changedNotify(changed, info);
}
