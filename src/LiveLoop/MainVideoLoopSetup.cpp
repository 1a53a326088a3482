// Before the first pass: the views, the capture source, the sequence flags
// of the source and the processing options of the run (with a workload that
// suits the machine). After the last pass: skip lists, the capture source,
// the views and the images.
#include "src/LiveLoop/MainVideoLoop.h"

#include "src/Base/Options.h"
#include "src/Base/PluginError.h"
#include "src/Base/VgLogging.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/MatToBitmap.h"
#include "src/DataStructures/ProjectTools.h"
#include "src/DataStructures/RecordingFile.h"
#include "src/DataStructures/RenderTools.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/SequenceActions.h"
#include "src/DataStructures/Video.h"
#include "src/DataStructures/Videogrammetry.h"
#include "src/Devices/VgVideoCapture.h"
#include "src/Edges/EdgeOptions.h"
#include "src/LiveLoop/FrameProgram.h"
#include "src/LiveLoop/LoopOptions.h"
#include "src/LiveLoop/OverlayRendererCV.h"
#include "src/ScanPoints/DetectMarkers.h"
#include "src/Tracking/FlowBasedLinesegTracker.h"

#include "KyrCore/KyrCore.h"
#include "TamLib/FunctorThreadSync.h"
#include "TamLib/HostValues.h"
#include "TamLib/Line.h"
#include "TamLib/Models.h"
#include "TamLib/ScanDataRepository.h"

#include <chrono>
#include <thread>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

// Returned by setup and setupCapture when an object they need is absent.
constexpr int kMissingInput = 1;
constexpr unsigned kBindVideo = 17;  // the video's action text while it shows a live run
constexpr unsigned kUnbindVideo = 0;
// How long a view step waits for the user-interface queue to run what was queued before it.
constexpr std::chrono::seconds kUiDrain{10};

Tam::ModelContext* modelContext() { return Tam::Models::instance().context(-1); }

// Runs what the user-interface queue holds so far before a view attribute changes.
void drainUserInterface()
{
    // The empty functor queues behind what is already there, so its completion shows that the
    // earlier work has run. A timeout is logged and the caller goes on.
    if (!Tam::FunctorThreadSync::runOnUIThread(Tam::makeFunctor([] {}), -1, kUiDrain))
        KYR_LOG(3, L"The user-interface queue did not drain");
}

void writeAction(Tam::Object& object, const String& text) { object.executeAction(text); }

SmartPtr<Tam::RecordingFile> recordingOf(const SmartPtr<Tam::Sequence>& sequence)
{
    return Tam::Videogrammetry::getFolder<Tam::RecordingFile>(SmartPtr<Tam::Object>(sequence.get()));
}

} // namespace

int MainVideoLoop::setup()
{
    // Both are used without further tests below, so nothing is changed when one is absent.
    if (!m_sequence || !m_capture) return kMissingInput;
    m_program = FrameProgram::installed();
    if (!m_program && is(LoopState::Process)) {
        // Without a per-frame program the run records its frames untracked.
        KYR_LOG(5, L"No per-frame program: the frames are not tracked");
        // The bit has to leave both states: setupProcessing reads the nominal one, processFrame
        // the current one.
        nominal(nominal() & ~std::uint32_t(LoopState::Process));
        clear(LoopState::Process);
    }
    // From here on, what an earlier run left behind is cleared, so that its lists and counts do
    // not enter this one.
    m_motion.reset();
    m_liveIndices.clear();
    // The -1 stays when no overlay renderer was used; teardownOverlayRenderer replaces it with a
    // real count, which may be 0.
    m_overlayPictures = -1;
    m_overlayPixels = 0;
    m_passStages.clear();
    m_lostIndices.clear();
    m_trackingStarted = false;
    m_sequence->reset();
    m_frameDensityMat.release();
    Options& o = options();
    if (LoopOptions::get<bool>(o, L"QuarnDisplay") && LoopOptions::get<bool>(o, L"QuarnDisplayUpdate")) {
        // The workspace is hidden for a live run; teardown shows it again.
        if (runningSensor()) KyrCmdTools::showWorkspace(false);
        // The order matters: setup2DView looks up the 3D view of the sequence, which setup3DView
        // asks for.
        setup3DView();
        setup2DView();
    }
    // On failure the sequence gets no camera and no layers are added.
    if (const int r = setupCapture(); r != 0) return r;
    m_sequence->camera(m_capture);
    Tam::Videogrammetry::addGlobalLayer(String(L"ScanPath"), true);
    Tam::Videogrammetry::addGlobalLayer(String(L"InterpolatedScans"), true);
    if (const SmartPtr<Tam::Line> path = Tam::Videogrammetry::getFolder<Tam::Line>(
            SmartPtr<Tam::Object>(m_sequence.get()), String(L"ScanPath"), true))
        Tam::Videogrammetry::setLayer(SmartPtr<Tam::Object>(path.get()), String(L"ScanPath"));
    // Comes after setupCapture and the camera assignment, because the renderer needs the camera,
    // the calibration and the image size of the opened device.
    if (LoopOptions::get<bool>(o, L"RenderModelsIntoVideo")) setupOverlayRenderer();
    return 0;
}

void MainVideoLoop::setupOverlayRenderer()
{
    // Whatever is absent here or below leaves the renderer null, and the run goes on without an
    // overlay. An existing renderer is kept.
    if (m_overlayRenderer || !m_sequence || !m_sequence->camera() || !m_capture) return;
    VgCaptureCalibration calibration;
    m_capture->getCalibration(calibration);
    const VgCaptureCalibration::SensorPtr colour = calibration.calibration(VgCaptureCalibration::kColor);
    VgCaptureDevice* device = m_capture->getDevice();
    if (!colour || !device) return;
    const cv::Size size(device->imgWidth(VgCaptureDevice::Color), device->imgHeight(VgCaptureDevice::Color));
    // An image without extent cannot be drawn into, so no renderer is made for it.
    if (size.width <= 0 || size.height <= 0) return;
    m_overlayRenderer = SmartPtr<OverlayRendererCV>(new OverlayRendererCV(colour, size));
    m_overlayRenderer->initModelsFolder();
}

void MainVideoLoop::teardownOverlayRenderer()
{
    if (!m_overlayRenderer) return;
    // This refers to data inside the renderer, so the counts must be copied and logged before the
    // reset below.
    const OverlayRendererCV::Painted& painted = m_overlayRenderer->painted();
    m_overlayPictures = painted.pictures;
    m_overlayPixels = painted.pixels;
    KYR_LOG(5, L"Models overlay: the scans were drawn into %d pictures, %lld pixels", painted.pictures, painted.pixels);
    m_overlayRenderer.reset();
}

// Opens the source and passes its properties to the sequence. What the steps after the opening
// read from the device depends on it being open, hence the order.
int MainVideoLoop::setupCapture()
{
    const SmartPtr<Tam::RecordingFile> recording = m_sequence ? recordingOf(m_sequence) : nullptr;
    if (!m_sequence || !m_capture || !(runningFile() || runningSensor()) || !recording) return kMissingInput;
    Options& o = options();
    // setupProcessing copies this value to "MatcherSearchLevel".
    LoopOptions::set<int>(o, L"FeatureSearchLevel", 2);
    // A replay is not recorded again, even when the record bit is set.
    const bool record = runningSensor() && is(LoopState::Record);
    // The recording is named with the extension of the device that writes it
    // (when it is open already), so that a replay opens it with the right device.
    if (VgCaptureDevice* device = m_capture->getDevice(); record && device && !device->getExtension().isEmpty())
        recording->extension(device->getExtension());
    // Set before the capture is opened. For a run without recording the name is emptied, which
    // startGrabAhead takes as its sign that nothing is written.
    m_capture->output(record ? recording->getFileName(String(L""), Tam::ScanDataRepository::ForWriting)
                             : String(L""));
    // The argument is worked out before the body clears the mode, so a caller may still choose the
    // code by runningFile() in the same call.
    const auto failed = [this](int code) {
        clear(LoopState::kModeBits);
        return code;
    };
    // Emptied first, so that the text of an earlier failure does not outlast a successful load.
    m_loadFailure = String(L"");
    if (runningFile()) {
        const String stored = recording->getFileInfo().dataPath;
        if (!m_capture->open(stored)) {
            m_loadFailure = String(m_capture->openError());
            KYR_LOG(1, L"Loading of capture file %s failed: %s", stored.c_str(), m_loadFailure.c_str());
            return failed(errorCode(PluginError::NotLoadable));
        }
        // The capture may have opened another path than the stored one; the recording then takes
        // over the path really in use.
        if (const String input = m_capture->input(); !input.isEmpty() && input != stored)
            recording->setFilePath(input);
        // A replay begins at the start index of the sequence, which need not be the first frame of
        // the file.
        m_capture->frame(static_cast<unsigned long>(m_sequence->startIndex()));
    } else if (!m_capture->open(m_deviceType)) {
        return failed(errorCode(PluginError::NoDevice));
    }
    if (!m_capture->isOpened()) return failed(runningFile() ? errorCode(PluginError::NotLoadable) : errorCode(PluginError::NoDevice));
    // The current state takes its mode from the nominal one after the source has proved to be
    // open.
    add(nominal() & LoopState::kModeBits);

    // Asked for after the opening, as there may have been no device before it. The uses below
    // still allow for null.
    VgCaptureDevice* device = m_capture->getDevice();
    std::uint32_t flags = m_sequence->flags();
    const bool depth = m_capture->hasDepth();
    if (depth) {
        add(LoopState::SourceHasDepth);
        flags |= Tam::Sequence::DepthDelivered;
        const bool sparse = device && device->hasChannel(VgCaptureDevice::Sparse3D);
        // The bit is set or cleared, never just left, so that a value from an earlier source does
        // not persist; grabFrame chooses between sparse points and depth by it.
        flags = sparse ? flags | Tam::Sequence::Sparse3DChannel : flags & ~std::uint32_t(Tam::Sequence::Sparse3DChannel);
    }
    // Without depth the targets are shown whatever the option says.
    const bool showTargets = depth ? LoopOptions::get<bool>(o, L"ShowTargets") : true;
    flags = showTargets ? flags | Tam::Sequence::TargetsDisplayed : flags & ~std::uint32_t(Tam::Sequence::TargetsDisplayed);
    m_sequence->flags(flags);
    // The output name is taken back from the opened capture, so the recording points to the file
    // being written.
    if (record) recording->setFilePath(m_capture->output());
    if (device) recording->extension(device->getExtension());

    const double scale = LoopOptions::get<double>(o, L"loopDrawScale");
    if (runningSensor() && device) {
        // Larger live images are drawn smaller: 1280 by 720 gives 0.25, 640 by 480 gives 0.5 and
        // 320 by 240 gives 1.0, each multiplied by the option.
        const long pixels = static_cast<long>(device->imgWidth(VgCaptureDevice::Color)) * device->imgHeight(VgCaptureDevice::Color);
        m_drawScale = (pixels > 307200 ? 0.25 : pixels > 76800 ? 0.5 : 1.0) * scale;
    } else {
        // A replay, or a live run without a device, uses the option unchanged.
        m_drawScale = scale;
    }
    m_depthShape = LoopOptions::get<int>(o, L"loopDepthShape");
    return 0;
}

void MainVideoLoop::setup2DView()
{
    if (!m_capture || !m_sequence) return;
    Tam::AllocMain lock(modelContext());
    m_video = Tam::Videogrammetry::getFolder<Tam::Video>(SmartPtr<Tam::Object>(m_sequence.get()), String(L"Video"), false);
    // Without a video object the run has no 2D view; later users of m_video have to allow for
    // null.
    if (!m_video) return;
    m_video->setViewer3d(Tam::Videogrammetry::findView(Tam::ViewerType::View3d, SmartPtr<Tam::Object>(m_sequence.get())));
    // Released before the wait: work in the user-interface queue that needs the model could not
    // finish while this thread held the lock.
    lock.release();
    drainUserInterface();
    writeAction(*m_video, String(Tam::AttrStrings::key(kBindVideo)));
    Options& o = options();
    m_video->setSplitRatio(o.ratioWidth3dView());
    // Applies the layout once by hand; the observer registered below follows later changes.
    m_video->configureWindowVisibility(o.trackingWindowLayout());
    if (Tam::Attribute* layout = o.getAttribute(LoopOptions::kTrackingWindowLayoutToken)) {
        layout->addObserver(this, 20);
        // Records that the observer is registered, which happens just when the attribute exists.
        m_layoutObserved = true;
    }
}

void MainVideoLoop::setup3DView()
{
    // A run that does not process has no 3D result to show, so it asks for no view.
    if (!is(LoopState::Process) || !m_capture || !m_sequence) return;
    // teardown turns this off again when the flag is still set.
    m_sequence->dynamicDisplay(true);
    // Drained before the lock is taken, for the same reason as in setup2DView.
    drainUserInterface();
    Tam::AllocMain lock(modelContext());
    if (Tam::Attr<String>* command = m_sequence->commandAttr()) {
        const SmartPtr<Tam::InfoStringMapInfo> request(new Tam::InfoStringMapInfo());
        request->addInfo(String(L"idleDelayTime"), String(L"1500"));
        // The request is attached for this one action and removed right after it, so later
        // commands do not carry the delay.
        command->addNotifyInfo(SmartPtr<Vek_1_1::BaseNode>(request.get()));
        writeAction(*m_sequence, String(Tam::SequenceActions::kView3d));
        command->removeNotifyInfo(request.get());
    }
}

void MainVideoLoop::setupProcessing()
{
    Options& o = options();
    const bool sensor = runningSensor();
    const int bundlerMode = LoopOptions::get<int>(o, L"AsyncLocalBundlerMode");
    // Mode 1 turns the asynchronous bundler off and mode 2 turns it on; with another value it is
    // on for a live run and off for a replay.
    LoopOptions::set<bool>(o, L"AsyncLocalBundler", bundlerMode == 1 ? false : bundlerMode == 2 ? true : sensor);
    LoopOptions::set<int>(o, L"ColorizationMode", sensor ? LoopOptions::get<int>(o, L"ColorizationModeLive")
                                                        : LoopOptions::get<int>(o, L"ColorizationModeFile"));
    o.trackingWindowLayout(1);
    LoopOptions::set<int>(o, L"MatcherSearchLevel", LoopOptions::get<int>(o, L"FeatureSearchLevel"));
    const int strayMode = LoopOptions::get<int>(o, L"LoopStraypointFilter");
    m_strayWindow = LoopOptions::get<int>(o, L"LoopStraypointFilterLength");
    // A mode of 1 filters live runs alone, 2 filters replays as well, and 0 filters neither.
    m_liveStrayFilter = sensor ? strayMode > 0 : strayMode > 1;
    m_liveMarkerDetection = m_sequence->loopMarkerDetection();
    if (m_liveMarkerDetection) Tam::DetectMarkers::init(m_sequence);
    // Line tracking: "edgesTrack", or "edgesTrackFile" / "edgesTrackLive" by the source of a processing run.
    const std::uint32_t mode = nominal();
    const bool processes = (mode & LoopState::Process) != 0;
    const bool lines = processes && (((mode & LoopState::FileRun) && Kyr::Edges::EdgeOptions::enableTrackingFromFile()) ||
                                     ((mode & LoopState::SensorRun) && Kyr::Edges::EdgeOptions::enableTrackingLive()));
    // Written in both cases, so that the choice of an earlier run does not carry over.
    Kyr::Edges::EdgeOptions::enableTracking(lines);
    if (lines) Kyr::Edges::FlowBasedLinesegTracker::instance().resetForRun();

    // hardware_concurrency may return 0 when the number is unknown; that counts as one processor.
    const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int minProcessors = LoopOptions::get<int>(o, L"MinProcessors");
    // The flag tells readers of the sequence that the load was lowered, as adjustFrameRate does
    // during the run.
    const auto reduced = [this](WorkloadConfigMode mode) {
        setupWorkload(mode);
        m_sequence->flags(m_sequence->flags() | Tam::Sequence::ReducedWorkload);
    };
    // With a minimum of 4, a live run gets the smallest workload on 3 processors, the reduced one
    // on 4 to 7 and the live one from 8. A replay has no rate to hold and gets the full one. This
    // comes last because the smallest workload may override the colorization and the stray filter
    // set above.
    if (sensor && processors < minProcessors)
        reduced(MinimalWorkload);
    else if (sensor && processors < 2 * minProcessors)
        reduced(ReducedWorkload);
    else
        setupWorkload(sensor ? LiveWorkload : FullWorkload);
}

void MainVideoLoop::setupWorkload(WorkloadConfigMode mode)
{
    Options& o = options();
    const bool changeColorization = LoopOptions::get<bool>(o, L"changeColorizationMode");
    const int full = LoopOptions::get<int>(o, L"trackingNumFeaturesFull");
    const int moderate = LoopOptions::get<int>(o, L"trackingNumFeaturesModerate");
    const int low = LoopOptions::get<int>(o, L"trackingNumFeaturesLow");
    // This mode is relative to the present values, whereas the table below sets fixed ones, so it
    // is handled apart.
    if (mode == ReduceOneStep) {
        reduceWorkloadOneStep();
        return;
    }
    struct Column {
        int smoothHistory; // -1: "DefaultMaxSmoothHistory"
        int reduceKeyframes;
        int reduceSparseframes;
        bool sparseNormals;
        double dotScale;
        int features;
    };
    const int defaultHistory = LoopOptions::get<int>(o, L"DefaultMaxSmoothHistory");
    // The mode is the index into this table, so the rows must keep the order of the enumerators'
    // values.
    const Column columns[] = {
        {defaultHistory, 2, 1, true, 1.0, full},
        {defaultHistory, 2, 2, false, 0.8, full},
        {5, 3, 2, false, 0.8, moderate},
        {1, 4, 4, false, 0.75, low},
    };
    // A value outside the live to minimal range selects the full row and so cannot read past the
    // table.
    const Column& c = columns[mode >= LiveWorkload && mode <= MinimalWorkload ? mode : FullWorkload];
    LoopOptions::set<int>(o, L"MaxSmoothHistory", c.smoothHistory);
    // The same in all rows; just the stepwise reduction raises it, and a fresh choice of workload
    // takes that back.
    LoopOptions::set<int>(o, L"LocalBundlerReduce", 1);
    LoopOptions::set<int>(o, L"ReduceKeyframes", c.reduceKeyframes);
    LoopOptions::set<int>(o, L"ReduceSparseframes", c.reduceSparseframes);
    LoopOptions::set<bool>(o, L"CalcSparseNormals", c.sparseNormals);
    LoopOptions::set<double>(o, L"DotScale", c.dotScale);
    o.trackingMaxFeatures(c.features);
    if (mode == MinimalWorkload) {
        if (changeColorization) LoopOptions::set<int>(o, L"ColorizationMode", 2);
        // Overrides the choice made in setupProcessing. The next stepwise reduction then finds the
        // filter off and goes on to the smoothing history.
        m_liveStrayFilter = false;
    }
}

// Takes the first measure that still has room and returns, so one call costs as little quality as
// possible. Repeated calls work down the list until nothing is left to lower.
void MainVideoLoop::reduceWorkloadOneStep()
{
    Options& o = options();
    if (m_liveStrayFilter) {
        m_liveStrayFilter = false;
        return;
    }
    // Raises an option by one and tells whether it did: with a bound of 4, a value of 2 becomes 3,
    // then 4, and after that the answer is false and the next measure gets its turn.
    const auto raise = [&o](const OptionKey<int>& key, int below) {
        const int v = LoopOptions::get<int>(o, key);
        if (v >= below) return false;
        LoopOptions::set<int>(o, key, v + 1);
        return true;
    };
    const int history =
        initialiseOption<int>(o, L"MaxSmoothHistory", LoopOptions::get<int>(o, L"DefaultMaxSmoothHistory"));
    // The history drops to 1 in a single step, however long it was.
    if (history > 1) {
        LoopOptions::set<int>(o, L"MaxSmoothHistory", 1);
        return;
    }
    // The or stops at the first success, so at most one of the two changes per call; key frames
    // are thinned out fully before sparse frames.
    if (raise(L"ReduceKeyframes", 4) || raise(L"ReduceSparseframes", 4)) return;
    const int low = LoopOptions::get<int>(o, L"trackingNumFeaturesLow");
    // The margin keeps the result from falling below the low count: with 100 as the low count, 120
    // becomes 100 while 119 stays.
    if (o.trackingMaxFeatures() > low + 19) {
        o.trackingMaxFeatures(o.trackingMaxFeatures() - 20);
        return;
    }
    if (raise(L"LocalBundlerReduce", 4)) return;
    if (LoopOptions::get<bool>(o, L"changeColorizationMode") && raise(L"ColorizationMode", 2))
        m_frameDensityMat.release();
}

int MainVideoLoop::teardown(VgVideoCapture* captureArgument, int& result)
{
    // Must come first: it needs the capture and the live mode, and both are given up below.
    if (runningSensor() && m_capture) m_capture->saveSkipList(m_lostIndices, m_liveIndices);
    VgCaptureDevice* device = m_capture ? m_capture->getDevice() : nullptr;
    // Read while the device still exists, as the capture may be destroyed or reset next; this is
    // the return value.
    const int state = device ? device->deviceGrabState().code.load() : 0;
    if (m_capture) {
        // With no capture passed in, the loop uses its own and destroys it here; the plain pointer
        // is cleared with it, and the device pointer above must not be used any more.
        if (!captureArgument) {
            m_ownCapture.reset();
            m_capture = nullptr;
        } else if (result == errorCode(PluginError::NoDeviceData) || result == errorCode(PluginError::CorruptData)) {
            // After a broken sensor run the caller may learn through result that the sensor needs
            // a reset. Its capture is not reset here, whether or not the option is set.
            if (LoopOptions::get<bool>(options(), L"ResetSensorOnBroken")) result = errorCode(PluginError::SensorReset);
        } else {
            m_capture->reset();
        }
    }
    // Just the bits meant to outlast the run remain, so from here on the code cannot rely on the
    // mode tests.
    current(current() & LoopState::kKeptAfterRun);
    nominal(0);
    if (m_sequence) {
        // Work still queued for the sequence may use its views and images, so it is awaited before
        // they are taken down.
        m_sequence->waitForFunctors(100000);
        if (m_sequence->flags() & Tam::Sequence::DynamicDisplay) m_sequence->dynamicDisplay(false);
        // Has to precede the release of the images below, since it makes the still picture of the
        // video from a key frame's colour image.
        teardown2D();
        teardown3D();
        teardownOverlayRenderer();
        if (Tam::Frames* frames = m_sequence->frames())
            for (const FramePtr& frame : frames->fields([](Tam::Frame*) { return true; }))
                frame->releaseAllImages(true, false);
    }
    // Done even without a sequence, so that a hidden workspace comes back.
    KyrCmdTools::showWorkspace(true);
    return state;
}

void MainVideoLoop::teardown2D()
{
    if (!m_video) return;
    Options& o = options();
    if (m_sequence)
        if (Tam::Frame* key = m_sequence->keyframe(-1)) {
            const SmartPtr<KyrData::ColorData> colour = key->colorData();
            // The key frame's image may have been released already; the video then keeps the
            // picture it has.
            if (colour && !colour->empty()) {
                const cv::Mat image = colour->colorImg();
                cv::Mat enhanced;
                // The average of the three channel means decides how much to brighten: means of
                // 60, 90 and 120 pass 90 to brighten.
                const cv::Scalar mean = cv::mean(image);
                KyrCore::enhance(image, enhanced, LoopOptions::get<int>(o, L"VideoEnhancement"),
                                 KyrCore::brighten((mean[0] + mean[1] + mean[2]) / 3.0));
                const SmartPtr<Tam::BitmapPS> bitmap = matToBitmap(enhanced);
                // Taken after the image work, so the model is locked just while the bitmap is
                // stored.
                Tam::AllocMain lock(modelContext());
                if (m_video->createDataFromBitmap(bitmap)) m_video->setModified(true);
            }
        }
    // Runs between the two locked blocks, so the wait holds no model lock.
    drainUserInterface();
    {
        Tam::AllocMain lock(modelContext());
        writeAction(*m_video, String(Tam::AttrStrings::key(kUnbindVideo)));
    }
    // Keeps the split as it stood at the end of the run; setup2DView applies it to the next one.
    // It must be read before the video is let go.
    o.ratioWidth3dView(m_video->splitRatio());
    m_video->setViewer3d(nullptr);
    m_video.reset();
}

// Uses the sequence without a test; teardown calls it just when there is one.
void MainVideoLoop::teardown3D()
{
    RenderTools::applyHideTrajectory(*m_sequence);
    Tam::AllocMain lock(modelContext());
    writeAction(*m_sequence, String(L"Kyr:IdleDelayTime"));
    writeAction(*m_sequence, String(L"Kyr:ExamineCenter"));
}
