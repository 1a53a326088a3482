// The live capture loop: the one object that turns a capture source (the
// scanner live, or a recording replayed) into a tracked sequence. The
// recording and replay functors call run() on worker thread 4 and finish()
// once run() has returned; between the two the sequence and its frames stay
// reachable through sequence().
//
// A run, in order: set-up of capture, views and processing; one pass per
// frame (grab, marker search in place, per-frame program and the find/track
// rules, the queued marker search of a frame the program kept, follow
// distance, live stray filter, drawing, follow camera, stop test, image
// release, frame-rate control) while the current state holds every bit
// of the nominal state; the end-of-run work, statistics and tear-down. The
// result is 0 or a code of KyrException (0x9805 file end, 0x9806 track loss,
// 0x9807 user stop, 0x9808 file not loadable, 0x9809 no device, 0x980A/0x980B
// device failures, 0x980E continue in a new sequence, 0x980F sensor reset),
// 1 for missing inputs, 27 for a missing sequence or frame while processing,
// any other device grab state, or the progress status that stopped the run.
//
// The state words (LoopState) are atomic: command tools and the drawing read
// them on other threads. Everything else belongs to the loop's thread; the
// device-button handler only writes an option and moves the 3-D view.
// Options are read from the loop's option store at the moment of use: the
// one given at construction, else the plug-in's, else a store of its own.
#pragma once

#include "src/Bundler/MotionEstimate.h"
#include "src/Devices/VgTickCount.h"
#include "src/LiveLoop/LoopState.h"

#include "TamLib/Object.h"
#include "VekBase/SmartPtr.h"

#include <opencv2/core.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class FrameProgram;
class LiveFrameDrawing;
class LiveStatusMessages;
class OverlayRendererCV;
class Options;
class SmoothedTimer;
class VgVideoCapture;
class GrabAhead;
template <std::size_t N>
class Smoother;

namespace Tamv6m2p4i30t0 {
class Frame;
class Sequence;
class Video;
} // namespace Tamv6m2p4i30t0

class MainVideoLoop : public Tamv6m2p4i30t0::Object {
public:
    using SequencePtr = Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Sequence>;
    using FramePtr = Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Frame>;

    enum WorkloadConfigMode : int {
        FullWorkload = 0,    // file runs
        LiveWorkload = 1,    // live with enough processors
        ReducedWorkload = 2, // live with few processors
        MinimalWorkload = 3, // live minimal
        ReduceOneStep = 4,   // one step of reduction
    };

    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;

    // `options`: the option store of the runs; null takes the plug-in's.
    explicit MainVideoLoop(Vek_1_1::SmartPtr<Options> options = {});
    ~MainVideoLoop() override;
    void init(int createType = Tamv6m2p4i30t0::CreateType::Default,
              const Tamv6m2p4i30t0::AttrContainer* source = nullptr) override;

    // One run over `sequence` (1 when null) in `mode` (LoopState bits); a
    // null `capture` makes the loop use a capture manager of its own.
    int run(SequencePtr sequence, std::uint32_t mode, VgVideoCapture* capture, int deviceType);
    // After run: releases every frame's images, drops the loop's dispatcher
    // handlers and the sequence, and clears both state words.
    void finish();
    // False (and the process bit cleared) without a newest frame, or when the
    // sequence is three-dimensional and its newest frame is not tracked.
    bool sequenceRunning();

    // --- state ---------------------------------------------------------------
    bool running() const { return m_state.running(); }
    bool runningFile() const { return m_state.runningFile(); }
    bool runningSensor() const { return m_state.runningSensor(); }
    void stop() { m_state.stop(); }
    void nominal(std::uint32_t mode) { m_state.nominal(mode); }
    std::uint32_t nominal() const { return m_state.nominal(); }
    std::uint32_t current() const { return m_state.current(); }
    void current(std::uint32_t state) { m_state.current(state); }
    void add(std::uint32_t bits) { m_state.add(bits); }
    void clear(std::uint32_t bits) { m_state.clear(bits); }
    bool is(std::uint32_t bits) const { return m_state.is(bits); }
    const SequencePtr& sequence() const { return m_sequence; }
    int deviceType() const { return m_deviceType; }
    // Hands the capture manager to the sequence's camera set-up (both needed).
    void setupCalibration();

    // --- what the drawing reads ------------------------------------------------
    double drawScale() const { return m_drawScale; }
    int depthShape() const { return m_depthShape; }
    const Tamv6m2p4i30t0::MotionEstimate& motion() const { return m_motion; }
    cv::Mat& frameDensityMat() { return m_frameDensityMat; }
    VgVideoCapture* capture() const { return m_capture; }
    // Why the last run could not load its recording (the file, its device's
    // calibration file); empty when it could.
    const Vek_1_1::String& loadFailure() const { return m_loadFailure; }
    const std::vector<int>& liveIndices() const { return m_liveIndices; }
    // The last run's models overlay ("RenderModelsIntoVideo"): the pictures it
    // drew scans into (-1 when the run had no overlay) and the pixels it drew.
    int overlayPictures() const { return m_overlayPictures; }
    long long overlayPixels() const { return m_overlayPixels; }
    // Frames the loop's runs have added to their sequences since the loop was made;
    // any thread may read it (the frames themselves belong to the loop's thread
    // while it runs).
    unsigned long framesAdded() const { return m_framesAdded.load(std::memory_order_relaxed); }
    const std::vector<int>& lostIndices() const { return m_lostIndices; }
    // Each completed pass of the newest run by stage, in milliseconds on the
    // steady clock: waiting for the source's next frame, taking it into a new
    // frame (images, dots, 3-D points), marker search, the per-frame program,
    // and the rest (drawing, image release, frame-rate control).
    struct PassStages {
        double waitMs = 0.0, retrieveMs = 0.0, markersMs = 0.0, programMs = 0.0, restMs = 0.0;
        double busyMs() const { return retrieveMs + markersMs + programMs + restMs; }
    };
    const std::vector<PassStages>& passStages() const { return m_passStages; }
    std::uint32_t lostIndex() const { return m_lostIndex; }
    // Whether the newest run's sequence became three-dimensional at some time
    // (a reset within the first frames may have undone it since).
    bool trackingStarted() const { return m_trackingStarted; }
    bool liveStrayFilter() const { return m_liveStrayFilter; }
    // What the newest pass drew and followed with: the mean loop and device
    // rates (frames per second) and the follow distance (metres). Written by
    // the loop's thread at the end of each pass's drawing.
    struct PassMeasures {
        double fps = 0.0;
        double gps = 0.0;
        double followDistance = 0.0;
    };
    PassMeasures lastPass() const { return m_lastPass; }

    // The handler of "Kyr:OrvandineButtonPress" during a run (context: the
    // loop): toggles "FollowCameraPaused", placing the view once before a pause.
    static void onDeviceButtonPress(int id, void* context);
    // Follows changes of the tracking window layout while a video is bound.
    int changedNotify(Tamv6m2p4i30t0::Observer* changed, Tamv6m2p4i30t0::Observer* info) override;

    // Called with every live image the loop's own drawing finishes (null: none).
    void setPictureSink(std::function<void(const cv::Mat&)> sink);

    // The tick count of the run's timers (milliseconds); null: the system's.
    void setTickSource(VgTickSource ticks) { m_ticks = std::move(ticks); }

private:
    struct Windows;

    Options& options();
    int loop(VgVideoCapture* capture);
    int pass(Windows& w, int loopInitMode, bool& ended);
    void endOfRun(Windows& w, int& result);
    void logStatistics(Windows& w) const;

    // Frame grabbing and per-frame processing.
    int grabFrame();
    void startGrabAhead();
    int processFrame();
    FramePtr selectFinder(const FramePtr& reference, const FramePtr& current);
    FramePtr selectLiveFinder(const FramePtr& reference, const FramePtr& current);
    FramePtr selectFileFinder(const FramePtr& reference, const FramePtr& current);
    int processFrameWith3D(int status);
    int processFrameWithout3D(int status);
    int adjustTrackStatus(const FramePtr& reference, const FramePtr& current);
    void resetSequenceFromSearch(const FramePtr& reference, const FramePtr& current);
    void switchTo3D(bool wasThreeDimensional);
    // The in-place ring-marker detections of a pass; true when the frame's
    // detection is to be queued instead, once the program has placed it
    // (queueMarkerSearch after processFrame).
    bool searchMarker(int loopInitMode, const FramePtr& frame);
    void queueMarkerSearch(const FramePtr& frame);

    // Set-up and tear-down.
    int setup();
    int setupCapture();
    void setup2DView();
    void setup3DView();
    void setupOverlayRenderer();
    void teardownOverlayRenderer();
    void setupProcessing();
    void setupWorkload(WorkloadConfigMode mode);
    void reduceWorkloadOneStep();
    int teardown(VgVideoCapture* captureArgument, int& result);
    void teardown2D();
    void teardown3D();

    // Frame-rate control and image release.
    double frameSpeed(const FramePtr& frame) const;
    double frameTimespan(const FramePtr& frame) const;
    void adjustFrameRate(double fps);
    void releaseImages();
    void adjustFollowDistance(double& distance, double speed);
    void followCamera(Tamv6m2p4i30t0::Frame* frame, double distance, bool force) const;

    // The loop's own drawing and status messages.
    int drawFrame(Tamv6m2p4i30t0::Frame& frame, double fps, double gps, const Vek_1_1::String& text);
    void drawImageQuality(Tamv6m2p4i30t0::Frame& frame, double seconds, std::uint32_t captureFrames, double speed,
                          std::uint64_t freeBytesAtStart);

    bool inFindMode() const { return is(LoopState::FindMode); }
    Tamv6m2p4i30t0::Frame* newestFrame() const;
    Tamv6m2p4i30t0::Frame* frameBeforeNewest() const;

    Vek_1_1::SmartPtr<Options> m_givenOptions;
    Vek_1_1::SmartPtr<Options> m_ownOptions;
    LoopState m_state;
    SequencePtr m_sequence;
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Video> m_video;
    VgVideoCapture* m_capture = nullptr; // the run's: the caller's, or m_ownCapture
    Vek_1_1::String m_loadFailure{L""};
    std::unique_ptr<VgVideoCapture> m_ownCapture;
    std::unique_ptr<GrabAhead> m_grabAhead; // a replay's next frame, grabbed while this one is processed
    int m_deviceType = -1;
    double m_drawScale = 1.0;
    int m_depthShape = 1;
    Tamv6m2p4i30t0::MotionEstimate m_motion;
    int m_strayWindow = 0;
    bool m_liveStrayFilter = false;
    bool m_liveMarkerDetection = false;
    std::vector<int> m_liveIndices;
    int m_overlayPictures = -1;
    long long m_overlayPixels = 0;
    std::atomic<unsigned long> m_framesAdded{0};
    std::vector<int> m_lostIndices;
    std::vector<PassStages> m_passStages;
    PassStages m_stages; // the pass under way
    std::uint32_t m_lostIndex = 0;
    bool m_trackingStarted = false;
    cv::Mat m_frameDensityMat;
    const FrameProgram* m_program = nullptr; // the run's per-frame program; null: record only
    bool m_layoutObserved = false;
    VgTickSource m_ticks;
    Vek_1_1::SmartPtr<OverlayRendererCV> m_overlayRenderer; // "RenderModelsIntoVideo"; null unless set up
    PassMeasures m_lastPass;
    std::unique_ptr<LiveFrameDrawing> m_drawing;
    std::unique_ptr<LiveStatusMessages> m_statusMessages;
    std::function<void(const cv::Mat&)> m_pictureSink;
};
