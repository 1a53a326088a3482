// The capture loop on a scripted device and a scripted per-frame program:
// the result of a run for each way it can end, the button, the grab mode,
// the statistics and the end-of-run state.
#include "tests/support/LoopFixture.h"

#include "src/Base/KyrCmdDispatcher.h"
#include "src/DataStructures/RecordingFile.h"
#include "src/DataStructures/Videogrammetry.h"
#include "src/Edges/EdgeOptions.h"
#include "src/Tracking/FlowBasedLinesegTracker.h"

#include <thread>

namespace loop_test {

namespace {

// The record bit 0x2 and the processing bit 0x4 together. The source kind is added separately; a
// mode without one ends with result 1.
constexpr std::uint32_t kRecordAndProcess = 0x6;

// One way to end a run. script changes the device before the capture is made, prepare the options,
// program or sequence before the run; either may be empty and is then skipped.
struct ResultCase {
    const char* name;
    std::function<void(ScriptedDevice::Script&)> script;
    std::function<void(LoopFixture&, Tam::Sequence&)> prepare; // options, sequence settings
    std::uint32_t mode;
    int expected;
};

} // namespace

class LoopResults : public LoopFixture {};

TEST_F(LoopResults, EachWayARunEndsGivesItsCode)
{
    // When a grab fails, the device's own state is the result if it has one, here 7, otherwise
    // 0x980A; with the reset option on, the same failure gives 0x980F. A stop index of 5 ends the
    // run at frame 6. The loss at frame 9 finds nothing to search and gives 0x9806.
    const ResultCase cases[] = {
        {"grab fails, device healthy", [](auto& s) { s.failGrabAt = 6; }, {}, LoopState::SensorRun | 0x6, 0x980A},
        {"grab fails with a device state",
         [](auto& s) {
             s.failGrabAt = 6;
             s.grabStateOnFail = 7;
         },
         {}, LoopState::SensorRun | 0x6, 7},
        {"data cannot be retrieved", [](auto& s) { s.failRetrieveAt = 4; }, {}, LoopState::SensorRun | 0x6, 0x980B},
        {"device failure with reset on", [](auto& s) { s.failGrabAt = 6; },
         [](LoopFixture& f, Tam::Sequence&) { f.set<bool>(L"ResetSensorOnBroken", true); },
         LoopState::SensorRun | 0x6, 0x980F},
        {"user stop on a healthy device", [](auto& s) { s.onGrab = LoopFixture::stopAt(8); }, {},
         LoopState::SensorRun | 0x6, 0},
        {"frame beyond the stop index", {}, [](LoopFixture&, Tam::Sequence& s) { s.stopIndex(5); },
         LoopState::SensorRun | 0x6, 0x9805},
        {"lost in find mode with nothing to search", {},
         [](LoopFixture& f, Tam::Sequence&) { f.program.status[9] = 1; }, LoopState::SensorRun | 0x6, 0x9806},
        {"no source kind in the mode", {}, {}, 0x6, 1},
        {"record only until stopped", [](auto& s) { s.onGrab = LoopFixture::stopAt(12); }, {},
         LoopState::SensorRun | 0x2, 0},
    };
    for (const ResultCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one loop, program and option set, so a lost frame or a stop of one case
        // must be cleared before the next.
        program.status.clear();
        setProgressStatus(0);
        ScriptedDevice::Script script;
        if (c.script) c.script(script);
        VgVideoCapture& live = liveCapture(script);
        const auto sequence = newSequence();
        // After newSequence, because it may set the sequence's stop index, and before the run that
        // reads it.
        if (c.prepare) c.prepare(*this, *sequence);
        EXPECT_EQ(loop->run(sequence, c.mode, &live, 300), c.expected);
        EXPECT_EQ(loop->nominal(), 0u) << "tear-down clears the nominal state";
        EXPECT_FALSE(loop->running());
        loop->finish();
        // Only one case turns this on; left on, it would change the result of a later device
        // failure.
        set<bool>(L"ResetSensorOnBroken", false);
    }
}

TEST_F(LoopResults, ANullSequenceEndsAtOnceAndTouchesNothing)
{
    // A mark that must survive: a run that gets as far as its tear-down sets it to 0.
    loop->nominal(0x42);
    EXPECT_EQ(loop->run(nullptr, LoopState::SensorRun | kRecordAndProcess, nullptr, 300), 1);
    EXPECT_EQ(loop->nominal(), 0x42u);
    // The button handler belongs to a run that has started, so its absence shows that this one
    // returned before that.
    EXPECT_FALSE(plugin->plugin().cmdDispatcher()->hasHandler(String(L"Kyr:OrvandineButtonPress")));
    EXPECT_TRUE(Tam::Models::logLines().empty());
}

TEST_F(LoopResults, SourcesThatDoNotOpenAreReportedBeforeAnyPass)
{
    // No device of the type: the loop's own capture manager cannot open it.
    auto sequence = newSequence();
    EXPECT_EQ(loop->run(sequence, LoopState::SensorRun | kRecordAndProcess, nullptr, 999), 0x9809);
    // finish is called after a failed set-up too, before the loop gets its next sequence.
    loop->finish();
    // A recording that is not there.
    sequence = newSequence();
    Tam::Videogrammetry::getFolder<Tam::RecordingFile>(SmartPtr<Tam::Object>(sequence.get()))
        ->setFilePath(String(L"/nonexistent/recording.qvr"));
    EXPECT_EQ(loop->run(sequence, LoopState::FileRun | 0x4, nullptr, -1), 0x9808);
    EXPECT_FALSE(logged(L"Recording time")) << "a failed set-up writes no statistics";
    loop->finish();
}

TEST_F(LoopResults, AStopEndsAfterThePassAndTheHandedInCaptureIsReset)
{
    const auto sequence = newSequence();
    ScriptedDevice::Script script;
    script.onGrab = [this](unsigned n) {
        // Called from inside the tenth grab: the frame being taken still gets its whole pass, so
        // the count below is 10 and not 9.
        if (n == 10) loop->stop();
    };
    liveCapture(script);
    EXPECT_EQ(loop->run(sequence, LoopState::SensorRun | kRecordAndProcess, capture.get(), 300), 0);
    EXPECT_EQ(sequence->frames()->size(), 10u) << "the pass of the frame that saw the stop ends normally";
    EXPECT_EQ(device->resets, 1) << "a normal end resets the caller's capture manager";
    EXPECT_TRUE(logged(L"Stopped because Capture stopped by user."));
    loop->finish();
}

TEST_F(LoopResults, ADeviceFailureLeavesTheCaptureManagerForTheRestart)
{
    set<bool>(L"ResetSensorOnBroken", true);
    ScriptedDevice::Script script;
    // With the reset option on, failing to retrieve data gives 0x980F just as a failed grab does.
    // No reset may happen then, unlike after the normal end, where the count is 1.
    script.failRetrieveAt = 5;
    liveCapture(script);
    EXPECT_EQ(liveRun(newSequence()), 0x980F);
    EXPECT_EQ(device->resets, 0);
    loop->finish();
}

TEST_F(LoopResults, TheStatisticsAreWrittenForEveryRunThatPassedSetUp)
{
    ScriptedDevice::Script script;
    script.failGrabAt = 1; // the first grab already fails
    liveCapture(script);
    EXPECT_EQ(liveRun(newSequence()), 0x980A);
    for (const wchar_t* line : {L"Recording time", L"Key frames 0.", L"Frames 0.", L"Targets 0.", L"Features 0.",
                                L"Processing quality optimal.",
                                L"Stopped because Stopped capture. Failed to get data from scan device."})
        EXPECT_TRUE(logged(line)) << String(line).stringAnsi();
    loop->finish();
}

TEST_F(LoopResults, FewProcessorsRunALiveCaptureAtTheMinimalWorkload)
{
    // More processors than the test machine has, so the run starts at the minimal workload
    // wherever the test runs.
    set<int>(L"MinProcessors", 100000);
    ScriptedDevice::Script script;
    script.onGrab = stopAt(5);
    liveCapture(script);
    const auto sequence = newSequence();
    EXPECT_EQ(liveRun(sequence), 0);
    EXPECT_TRUE(sequence->flags() & Tam::Sequence::ReducedWorkload);
    EXPECT_TRUE(logged(L"Processing quality reduced. Run again from file."));
    EXPECT_EQ(get<int>(L"MaxSmoothHistory", 0), 1);
    EXPECT_EQ(get<int>(L"ReduceKeyframes", 0), 4);
    EXPECT_EQ(options().trackingMaxFeatures(), 100);
    loop->finish();
}

// Line tracking is off by default and switched for the runs an option names:
// "edgesTrack" for all processing runs, "edgesTrackLive" for live ones,
// "edgesTrackFile" for replays; a run that only records never tracks lines.
// When it is on, the line tracker starts the run with its generator at 42.
TEST_F(LoopResults, TheLineOptionsSwitchLineTrackingForTheRunsTheyName)
{
    const struct {
        const char* option; // null: none set
        std::uint32_t mode;
        bool tracks;
    } cases[] = {
        {nullptr, kRecordAndProcess, false},
        {"edgesTrackLive", kRecordAndProcess, true},
        {"edgesTrack", kRecordAndProcess, true},
        {"edgesTrackFile", kRecordAndProcess, false},
        {"edgesTrackLive", LoopState::Record, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.option ? c.option : "no option") << ", mode " << c.mode);
        // Clears what the case before set, so that exactly the option under test is on, or none.
        for (const wchar_t* key : {L"edgesTrack", L"edgesTrackLive", L"edgesTrackFile"}) set<bool>(key, false);
        if (c.option) set<bool>(String(c.option).c_str(), true);
        Kyr::Edges::EdgeOptions::enableTracking(!c.tracks); // the run must set it either way
        // A value other than 42 marks the generator: if the run does not start the line tracker,
        // it must still read 7 afterwards.
        Kyr::Edges::FlowBasedLinesegTracker::instance().rng.state = 7;
        // Starts as the wrong answer, so the check fails if no grab ever ran.
        bool during = !c.tracks;
        std::uint64_t rngState = 0;
        ScriptedDevice::Script script;
        script.onGrab = [&](unsigned n) {
            // Read inside a grab, while the run has its settings in force; the value of the last
            // grab is the one checked.
            during = Kyr::Edges::EdgeOptions::enableTracking();
            rngState = Kyr::Edges::FlowBasedLinesegTracker::instance().rng.state;
            if (n >= 3) setProgressStatus(ProgressStatus::UserStop);
        };
        setProgressStatus(0);
        liveCapture(script);
        EXPECT_EQ(liveRun(newSequence(), c.mode), 0);
        loop->finish();
        EXPECT_EQ(during, c.tracks);
        EXPECT_EQ(rngState, c.tracks ? 42u : 7u);
    }
    // The switch is global, so it goes back to its default, off, for the tests that follow.
    Kyr::Edges::EdgeOptions::enableTracking(false);
}

TEST_F(LoopResults, WithoutAPerFrameProgramTheRunOnlyRecords)
{
    // The run is started as a processing one, but with no program in the slot its six frames are
    // recorded and kept without being tracked.
    ServiceSlot<FrameProgram>::install(nullptr);
    ScriptedDevice::Script script;
    script.onGrab = stopAt(6);
    liveCapture(script);
    const auto sequence = newSequence();
    EXPECT_EQ(liveRun(sequence), 0);
    EXPECT_TRUE(logged(L"No per-frame program: the frames are not tracked"));
    EXPECT_EQ(sequence->frames()->size(), 6u);
    EXPECT_FALSE(sequence->flags() & Tam::Sequence::Started3D);
    EXPECT_TRUE(device->savedLive.empty()) << "no frame reached processing";
    loop->finish();
}

TEST_F(LoopResults, ALiveRunCountsTheFramesItProcessedAndLost)
{
    program.featuresPerFrame = 60; // enough for the search to find its reference at once
    // These are device frame numbers, gaps included: with every fourth frame skipped, 13 is the
    // tenth frame the loop gets, as 4, 8 and 12 never arrive.
    program.status = {{12, 1}, {13, 1}};
    ScriptedDevice::Script script;
    script.skipEvery = 4; // the device grabs faster than the loop takes its frames
    script.onGrab = stopAt(30);
    liveCapture(script);
    const auto sequence = newSequence();
    EXPECT_EQ(liveRun(sequence), 0);
    ASSERT_FALSE(device->savedLive.empty());
    EXPECT_EQ(device->savedLost, (std::vector<int>{13})) << "12 is skipped by the device, 13 is lost";
    for (std::size_t i = 1; i < device->savedLive.size(); ++i)
        EXPECT_NE(device->savedLive[i] % 4, 0) << "every fourth device frame never reached the loop";
    EXPECT_EQ(static_cast<unsigned>(device->savedLive.size()), sequence->frames()->size() + 1)
        << "the lost frame was processed and removed";
    loop->finish();
}

TEST_F(LoopResults, ALiveRunGrabsAsynchronouslyUnlessForcedToWait)
{
    for (const bool forceSync : {false, true}) {
        set<bool>(L"ForceSyncIO", forceSync);
        ScriptedDevice::Script script;
        script.onGrab = stopAt(4);
        liveCapture(script);
        setProgressStatus(0);
        liveRun(newSequence());
        // The four grabs up to the stop must all be counted on one side and none on the other.
        EXPECT_EQ(device->syncGrabs, forceSync ? 4 : 0);
        EXPECT_EQ(device->asyncGrabs, forceSync ? 0 : 4);
        loop->finish();
    }
}

TEST_F(LoopResults, TheFlashFollowsTheOptionAndIsSwitchedOffAfterTheRun)
{
    const std::pair<int, int> cases[] = {{0, VgCaptureDevice::Off}, {1, VgCaptureDevice::Automatic},
                                         {2, VgCaptureDevice::On}};
    for (const auto& [mode, state] : cases) {
        options().trackingFlashMode(mode);
        ScriptedDevice::Script script;
        script.onGrab = stopAt(2);
        liveCapture(script);
        setProgressStatus(0);
        liveRun(newSequence());
        // Exactly two commands: the chosen state at the start and Off at the end, even for mode 0,
        // where Off is sent twice.
        EXPECT_EQ(device->commands,
                  (std::vector<std::pair<int, int>>{{VgCaptureDevice::Flash, state},
                                                    {VgCaptureDevice::Flash, VgCaptureDevice::Off}}));
        EXPECT_EQ(get<int>(L"LEDState", 0), 200);
        loop->finish();
    }
}

TEST_F(LoopResults, TheButtonTogglesTheFollowPauseOnlyDuringTheRun)
{
    const auto dispatcher = plugin->plugin().cmdDispatcher();
    const String press(L"Kyr:OrvandineButtonPress");
    // The run restores this value at its end. Three presses leave the option true, so reading
    // false afterwards proves the restoring and not an even number of presses.
    set<bool>(L"FollowCameraPaused", false);
    std::vector<bool> seen;
    ScriptedDevice::Script script;
    script.onGrab = [&](unsigned n) {
        if (n < 2 || n > 4) return;
        // The scanner's button thread executes the command.
        std::thread button([&] { dispatcher->executeAction(press); });
        // Joined before the read, so the toggle has happened when the option is noted.
        button.join();
        seen.push_back(get<bool>(L"FollowCameraPaused", false));
        if (n == 4) setProgressStatus(ProgressStatus::UserStop);
    };
    liveCapture(script);
    EXPECT_FALSE(dispatcher->hasHandler(press));
    EXPECT_EQ(liveRun(newSequence()), 0);
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));
    // The fallback is true, so an option that had gone missing would fail the check too.
    EXPECT_FALSE(get<bool>(L"FollowCameraPaused", true)) << "the value of before the run is back";
    loop->finish();
    EXPECT_FALSE(dispatcher->hasHandler(press)) << "nothing listens once the run is over";
}

TEST_F(LoopResults, FinishReleasesTheImagesAndTheSequence)
{
    set<int>(L"RecordingMode", 6);
    ScriptedDevice::Script script;
    script.onGrab = stopAt(8);
    liveCapture(script);
    const auto sequence = newSequence();
    liveRun(sequence);
    EXPECT_EQ(loop->sequence(), sequence) << "kept until finish";
    // The test still holds sequence, which keeps these frames alive past finish, so their emptied
    // data can be looked at there.
    const auto frames = sequence->frames()->fields([](Tam::Frame*) { return true; });
    ASSERT_FALSE(frames.empty());
    // Release happens in two steps: the end of the run drops the colour of each frame, finish the
    // depth and the loop's hold on the sequence.
    for (const auto& frame : frames) EXPECT_TRUE(frame->colorData()->empty()) << "tear-down releases the colour";
    EXPECT_FALSE(frames.back()->depthData()->sparse().empty()) << "and keeps the depth until finish";
    loop->finish();
    EXPECT_FALSE(loop->sequence());
    EXPECT_EQ(loop->current(), 0u);
    for (const auto& frame : frames) EXPECT_TRUE(frame->depthData()->sparse().empty());
}

} // namespace loop_test
