// The find and track rules after tracking was lost, in live runs and in
// replays (a video file plays the recording), and the search for the frame
// to track against.
#include "tests/support/LoopFixture.h"

#include "src/DataStructures/RecordingFile.h"
#include "src/DataStructures/Videogrammetry.h"

#include <opencv2/videoio.hpp>

#include <unistd.h>

#include <cmath>
#include <filesystem>

namespace loop_test {

namespace {

// A video of `frames` frames at 8 frames per second whose grey level counts the frames.
std::string writeVideo(const std::string& name, int frames)
{
    // The process id keeps test processes that run at the same time from writing one file.
    const std::string path =
        ::testing::TempDir() + "/" + std::to_string(::getpid()) + "_" + name + ".avi";
    cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 8.0, cv::Size(64, 48));
    // Image i counts from 0 and the grey wraps at 256: image 36 has 252, image 37 has 259 - 256 =
    // 3. Leaving the function closes the writer, so the caller gets a finished file.
    for (int i = 0; i < frames; ++i) writer.write(cv::Mat(48, 64, CV_8UC3, cv::Scalar::all((i * 7) % 256)));
    return path;
}

} // namespace

class LoopTracking : public LoopFixture {
public:
    void SetUp() override
    {
        LoopFixture::SetUp();
        program.featuresPerFrame = 60;
    }
    void TearDown() override
    {
        LoopFixture::TearDown();
        std::error_code ec;
        // With the error code, a file that cannot be removed does not throw out of the tear-down.
        for (const auto& path : videos) std::filesystem::remove(path, ec);
    }

    SmartPtr<Tam::Sequence> replayOf(const std::string& video)
    {
        const auto sequence = newSequence();
        Tam::Videogrammetry::getFolder<Tam::RecordingFile>(SmartPtr<Tam::Object>(sequence.get()))
            ->setFilePath(String(std::filesystem::path(video).wstring()));
        return sequence;
    }
    // No capture manager is handed in: the loop opens the sequence's recording itself. A replay
    // that plays to its end returns 0x9805.
    int replay(const SmartPtr<Tam::Sequence>& sequence) { return loop->run(sequence, LoopState::FileRun | 0x4, nullptr, -1); }
    std::string video(int frames)
    {
        // The file is named after the running test, so a second call in one test would overwrite
        // the first video.
        videos.push_back(writeVideo(::testing::UnitTest::GetInstance()->current_test_info()->name(), frames));
        return videos.back();
    }
    // Marks frames first to last, both included, as lost. Earlier marks stay, so a test with
    // several runs clears program.status first; the default end lies beyond each recording here.
    void loseFrom(unsigned first, unsigned last = 100000)
    {
        for (unsigned i = first; i <= last; ++i) program.status[i] = 1;
    }

    std::vector<std::string> videos;
};

TEST_F(LoopTracking, AReplayThatStaysLostIsStoppedOrContinuedByItsLimits)
{
    const std::string recording = video(200);
    struct Case {
        const char* name;
        bool stopOnBroken;
        unsigned lostFrom;
        int expected;
        std::uint32_t stopIndex; // of the sequence after the run
        const wchar_t* log;
    };
    const Case cases[] = {
        {"stop on broken: lost for more than 150 frames", true, 40, 0x9806, 0xFFFFFFFFu, L"Tracking stopped from 40 to 191"},
        {"restart on broken: lost for more than 100 frames", false, 40, 0x980E, 40, L"Tracking stopped from"},
        {"lost before 30 frames: the sequence starts over", true, 10, 0x9805, 0xFFFFFFFFu, L"Tracking reset from"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Log lines of one case must not satisfy the next: the second looks for a text that the
        // first one's line also contains.
        Tam::Models::clearLog();
        program.status.clear();
        // The third case loses frame 10 alone, so the restarted sequence can play on to the end of
        // the recording. The others stay lost past their limit, 191 - 40 = 151 being the first
        // count above 150.
        loseFrom(c.lostFrom, c.lostFrom == 10 ? 10 : 100000);
        set<bool>(L"StopOnBroken", c.stopOnBroken);
        const auto sequence = replayOf(recording);
        EXPECT_EQ(replay(sequence), c.expected);
        EXPECT_EQ(sequence->stopIndex(), c.stopIndex);
        EXPECT_TRUE(logged(c.log));
        loop->finish();
    }
}

TEST_F(LoopTracking, AReplaySearchGoesBackAtMostThreeTimesTheBackTrackAndMarksItsBest)
{
    const std::string recording = video(80);
    set<int>(L"maxBackTrack", 4);
    // Large enough that the frame count alone, 3 x 4 = 12, bounds the search.
    set<double>(L"maxBackTime", 100.0);
    loseFrom(50, 50);
    // Only frame 40 has features the optical flow finds again in the lost frames.
    struct FlowFromFrame40 : ScriptedProgram {
        mutable std::vector<unsigned> candidates;
        std::vector<FeaturePtr> trackInto(Tam::Sequence&, Tam::Frame& candidate, const std::vector<FeaturePtr>& f,
                                          Tam::Frame&, const Tam::MotionEstimate*) const override
        {
            candidates.push_back(candidate.index());
            // Full success on 40 does not end the search: the list expected below goes on to 39
            // and 38.
            return candidate.index() == 40 ? f : std::vector<FeaturePtr>{};
        }
    } flow;
    // flow takes the place of the fixture's program, so the feature count and the lost frames have
    // to be copied into it.
    flow.featuresPerFrame = 60;
    flow.status = program.status;
    ServiceSlot<FrameProgram>::install(&flow);
    const auto sequence = replayOf(recording);
    EXPECT_EQ(replay(sequence), 0x9805);
    EXPECT_EQ(flow.candidates, (std::vector<unsigned>{49, 48, 47, 46, 45, 44, 43, 42, 41, 40, 39, 38}))
        << "twelve candidates back from the frame before the lost one";
    EXPECT_TRUE(logged(L"Tracking search from 40 to 51 with 60 features"));
    const auto found = sequence->frames()->fields([](Tam::Frame* f) { return f->flags() & Tam::TrackingRefoundFrom; });
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->index(), 40u) << "the reference of the frame that was tracked again";
}

TEST_F(LoopTracking, ALiveRunThatStaysLostContinuesInANewSequence)
{
    loseFrom(20);
    // The script has no stop, so the run must end itself: 121 - 20 = 101 is the first count above
    // 100.
    ScriptedDevice::Script script;
    liveCapture(script);
    const auto sequence = newSequence();
    EXPECT_EQ(liveRun(sequence), 0x980E);
    EXPECT_EQ(device->savedLost.size(), 102u) << "frames 20 to 121 were lost; the last of them ended the run";
    EXPECT_EQ(sequence->frames()->size(), 19u) << "lost frames do not stay";
    const auto finder = sequence->frames()->fields([](Tam::Frame* f) { return f->flags() & Tam::FinderFrame; });
    ASSERT_EQ(finder.size(), 1u);
    EXPECT_EQ(finder[0]->index(), 19u) << "the newest frame with more than 50 features";
    loop->finish();
}

TEST_F(LoopTracking, ALiveRunStartingAtAReferenceStartsOverWhenLostEarly)
{
    // A single loss, well before 30 frames, resets the sequence; frames 1 to 5 go and 6 becomes
    // the first.
    loseFrom(5, 5);
    ScriptedDevice::Script script;
    script.onGrab = stopAt(30);
    liveCapture(script);
    const auto sequence = newSequence();
    sequence->loopInitMode(1);
    EXPECT_EQ(liveRun(sequence), 0);
    EXPECT_TRUE(logged(L"Tracking reset from 4 to 5"));
    EXPECT_EQ(sequence->frames()->get(0u)->index(), 6u) << "the frames before the loss were dropped";
    loop->finish();
}

TEST_F(LoopTracking, TwoReplaysOfOneRecordingGiveTheSamePoses)
{
    const std::string recording = video(60);
    // The pose follows the image, as tracking would.
    struct FromImage : ScriptedProgram {
        int processFrameSEQ(Tam::Sequence& s, Tam::Frame* r, Tam::Frame& c, Tam::MotionEstimate& m) const override
        {
            const int result = ScriptedProgram::processFrameSEQ(s, r, c, m);
            const cv::Scalar mean = cv::mean(c.colorData()->colorImg());
            // Written after the base call, so that this pose stands. x and y come from the image
            // and z from the index: a frame that got another frame's image would differ in x and
            // y.
            c.position({mean[0] * 0.01, mean[1] * 0.02, static_cast<double>(c.index())});
            return result;
        }
    } fromImage;
    fromImage.status = {{40, 1}, {41, 1}};
    ServiceSlot<FrameProgram>::install(&fromImage);
    std::vector<std::vector<std::tuple<unsigned, std::uint32_t, double, double>>> runs;
    for (int run = 0; run < 2; ++run) {
        const auto sequence = replayOf(recording);
        EXPECT_EQ(replay(sequence), 0x9805);
        // The reference stays valid because runs grows only once per round.
        auto& poses = runs.emplace_back();
        for (const auto& f : sequence->frames()->fields([](Tam::Frame*) { return true; }))
            poses.emplace_back(f->index(), f->flags(), f->position().x, f->position().y);
        loop->finish();
    }
    EXPECT_EQ(runs[0].size(), 58u) << "60 frames, 2 lost";
    // The doubles are compared exactly, with no tolerance between the two runs.
    EXPECT_EQ(runs[0], runs[1]);
}

TEST_F(LoopTracking, AReplayGrabbedAheadKeepsEveryImageWithItsFrame)
{
    // A replay grabs the next frame while it processes one; with sparse
    // points on every other frame it grabs in place. Both runs must hand
    // every recorded frame to the program once, in order, each with its own
    // image (the grey level counts the frames), and keep the same frames
    // (those after the loss).
    const std::string recording = video(40);
    struct Seen : ScriptedProgram {
        // Mutable because processFrameSEQ is const; cleared before each run and copied after it.
        mutable std::vector<std::pair<unsigned, int>> frames; // index, grey level
        int processFrameSEQ(Tam::Sequence& s, Tam::Frame* r, Tam::Frame& c, Tam::MotionEstimate& m) const override
        {
            // Noted before the base call, so a frame counts as handed over even when it is then
            // reported lost.
            frames.emplace_back(c.index(), static_cast<int>(std::lround(cv::mean(c.colorData()->colorImg())[0])));
            return ScriptedProgram::processFrameSEQ(s, r, c, m);
        }
    } seen;
    seen.status = {{30, 1}, {31, 1}};
    ServiceSlot<FrameProgram>::install(&seen);
    std::vector<std::vector<std::pair<unsigned, int>>> handed;
    std::vector<std::vector<unsigned>> kept;
    for (const int sparseEvery : {1, 2}) {
        set<int>(L"ReduceSparseframes", sparseEvery);
        seen.frames.clear();
        const auto sequence = replayOf(recording);
        EXPECT_EQ(replay(sequence), 0x9805);
        handed.push_back(seen.frames);
        auto& frames = kept.emplace_back();
        for (const auto& f : sequence->frames()->fields([](Tam::Frame*) { return true; })) frames.push_back(f->index());
        loop->finish();
    }
    set<int>(L"ReduceSparseframes", 1);
    ASSERT_GE(handed[0].size(), 38u);
    for (std::size_t i = 0; i < handed[0].size(); ++i) {
        const auto [index, grey] = handed[0][i];
        if (i > 0) {
            EXPECT_GT(index, handed[0][i - 1].first) << "each frame once, in order";
        }
        // Frames count from 1 and video images from 0, so frame 38 shows image 37 with grey 3.
        // Neighbouring images differ by 7, so a tolerance of 3 absorbs the lossy coding and still
        // tells them apart.
        EXPECT_NEAR(grey, static_cast<int>((index - 1) * 7 % 256), 3) << "frame " << index;
    }
    EXPECT_EQ(handed[0].back().first, 40u);
    ASSERT_FALSE(kept[0].empty());
    EXPECT_EQ(kept[0].back(), 40u);
    EXPECT_EQ(handed[0], handed[1]);
    EXPECT_EQ(kept[0], kept[1]);
}

} // namespace loop_test
