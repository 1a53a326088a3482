// What the measures of a pass steer: the workload reduction of a slow live
// run, the images kept, and the follow-camera distance.
#include "tests/support/LoopFixture.h"

#include <tuple>

namespace loop_test {

namespace {

// The options one reduction step changes, in the order the steps give them up.
struct Workload {
    int smoothHistory, reduceKeyframes, reduceSparseframes, features, localBundler, colorization;
    bool operator==(const Workload&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Workload& w)
{
    return out << "{" << w.smoothHistory << ", " << w.reduceKeyframes << ", " << w.reduceSparseframes << ", "
               << w.features << ", " << w.localBundler << ", " << w.colorization << "}";
}

} // namespace

class LoopRate : public LoopFixture {
public:
    void SetUp() override
    {
        LoopFixture::SetUp();
        set<int>(L"MinProcessors", 1); // live runs start at the full live workload
    }

    Workload workload()
    {
        return {get<int>(L"MaxSmoothHistory", 0), get<int>(L"ReduceKeyframes", 0), get<int>(L"ReduceSparseframes", 0),
                options().trackingMaxFeatures(),  get<int>(L"LocalBundlerReduce", 0),
                get<int>(L"ColorizationMode", -1)};
    }

    // A live run at `msPerFrame` that notes the workload after each frame of
    // `frames` that is a multiple of 10 (the frame rate control acts there).
    std::vector<Workload> slowRun(double msPerFrame, unsigned frames)
    {
        std::vector<Workload> steps;
        ScriptedDevice::Script script;
        script.msPerFrame = msPerFrame;
        script.onGrab = [&, frames](unsigned n) {
            // The pass before this grab is over: note what it drew and followed with.
            if (n > 1) passes.push_back(loop->lastPass());
            if (n > 20 && n % 10 == 1) steps.push_back(workload());
            if (n >= frames) setProgressStatus(ProgressStatus::UserStop);
        };
        passes.clear();
        setProgressStatus(0); // a stop of an earlier run ends nothing here
        liveCapture(script);
        EXPECT_EQ(liveRun(newSequence()), 0);
        loop->finish();
        return steps;
    }

    std::vector<MainVideoLoop::PassMeasures> passes; // of the passes of the last slow run, in order
};

TEST_F(LoopRate, ALiveRunAtFiveFramesASecondGivesUpQualityOneStepEveryTenFrames)
{
    const std::vector<Workload> steps = slowRun(200.0, 161);
    const std::vector<Workload> expected = {
        {1, 2, 2, 200, 1, 0}, {1, 3, 2, 200, 1, 0}, {1, 4, 2, 200, 1, 0}, {1, 4, 3, 200, 1, 0},
        {1, 4, 4, 200, 1, 0}, {1, 4, 4, 180, 1, 0}, {1, 4, 4, 160, 1, 0}, {1, 4, 4, 140, 1, 0},
        {1, 4, 4, 120, 1, 0}, {1, 4, 4, 100, 1, 0}, {1, 4, 4, 100, 2, 0}, {1, 4, 4, 100, 3, 0},
        {1, 4, 4, 100, 4, 0}, {1, 4, 4, 100, 4, 0}, {1, 4, 4, 100, 4, 0},
    };
    EXPECT_EQ(steps, expected) << "frames 20 to 140 take the thirteen steps; then nothing is left to give up";
}

TEST_F(LoopRate, TheLastStepLowersTheColourisationWhenAllowed)
{
    set<bool>(L"changeColorizationMode", true);
    const std::vector<Workload> steps = slowRun(200.0, 171);
    ASSERT_EQ(steps.size(), 16u);
    EXPECT_EQ(steps[12].colorization, 0);
    EXPECT_EQ(steps[13].colorization, 1);
    EXPECT_EQ(steps[14].colorization, 2);
    EXPECT_EQ(steps[15].colorization, 2);
}

TEST_F(LoopRate, BelowFortyPercentOfTheMinimumTheMinimalConfigurationIsWrittenAgain)
{
    set<int>(L"LocalBundlerReduce", 3);
    const std::vector<Workload> steps = slowRun(334.0, 41); // 3 frames a second, below 0.4 x 8
    ASSERT_EQ(steps.size(), 3u);
    for (const Workload& w : steps) EXPECT_EQ(w, (Workload{1, 4, 4, 100, 1, 0}));
}

TEST_F(LoopRate, ARunFastEnoughKeepsItsWorkload)
{
    const std::vector<Workload> steps = slowRun(100.0, 41); // 10 frames a second
    ASSERT_EQ(steps.size(), 3u);
    for (const Workload& w : steps) EXPECT_EQ(w, (Workload{15, 2, 2, 200, 1, 0}));
    EXPECT_FALSE(logged(L"frame rate"));
}

TEST_F(LoopRate, TheRatesShownAreThoseOfThePassesAndOfTheDevice)
{
    slowRun(125.0, 12);
    ASSERT_FALSE(passes.empty());
    EXPECT_DOUBLE_EQ(passes.back().fps, 8.0);
    EXPECT_DOUBLE_EQ(passes.back().gps, 8.0);
}

TEST_F(LoopRate, ProcessingRunsKeepTheImagesOfTheNewestFramesOnly)
{
    for (const auto& [maxBackTrack, kept] : {std::pair{10, 18u}, std::pair{25, 25u}}) {
        set<int>(L"maxBackTrack", maxBackTrack);
        setProgressStatus(0);
        std::vector<unsigned> holding;
        SmartPtr<Tam::Sequence> sequence = newSequence();
        ScriptedDevice::Script script;
        script.onGrab = [&](unsigned n) {
            unsigned withImages = 0;
            for (const auto& f : sequence->frames()->fields([](Tam::Frame*) { return true; }))
                withImages += f->colorData()->empty() ? 0 : 1;
            holding.push_back(withImages);
            if (n >= 60) setProgressStatus(ProgressStatus::UserStop);
        };
        liveCapture(script);
        liveRun(sequence);
        loop->finish();
        ASSERT_EQ(holding.size(), 60u);
        EXPECT_EQ(*std::max_element(holding.begin(), holding.end()), kept);
        EXPECT_EQ(holding.back(), kept);
    }
}

TEST_F(LoopRate, ARecordOnlyRunHoldsNoImagesOfFramesWhosePassEnded)
{
    // 3,000 frames of VGA colour would hold 2.7 GB if every frame kept its images.
    constexpr unsigned kFrames = 3000;
    SmartPtr<Tam::Sequence> sequence = newSequence();
    unsigned mostHeld = 0;
    ScriptedDevice::Script script;
    script.width = 640;
    script.height = 480;
    script.onGrab = [&](unsigned n) {
        if (n % 100 == 0) {
            unsigned held = 0;
            for (const auto& f : sequence->frames()->fields([](Tam::Frame*) { return true; }))
                held += f->colorData()->empty() && f->depthData()->sparse().empty() ? 0 : 1;
            mostHeld = std::max(mostHeld, held);
        }
        if (n >= kFrames) setProgressStatus(ProgressStatus::UserStop);
    };
    liveCapture(script);
    EXPECT_EQ(liveRun(sequence, LoopState::Record), 0);
    EXPECT_EQ(sequence->frames()->size(), kFrames);
    EXPECT_EQ(mostHeld, 0u);
    loop->finish();
}

TEST_F(LoopRate, TheFollowDistanceShrinksWhileTheScannerIsSlowAndStaysWithinItsLimits)
{
    program.speed = 0.01; // below "FollowCameraDecreaseSpeed"
    slowRun(125.0, 40);
    ASSERT_GE(passes.size(), 31u);
    EXPECT_DOUBLE_EQ(passes.front().followDistance, 2.0) << "no speed yet on the first frames";
    EXPECT_NEAR(passes[30].followDistance, -0.3, 1e-9) << "0.1 less per pass down to the minimum";
    for (const MainVideoLoop::PassMeasures& p : passes) {
        EXPECT_GE(p.followDistance, -0.3 - 1e-9);
        EXPECT_LE(p.followDistance, 2.0);
    }

    program.speed = 0.05; // between the two speeds: no change
    slowRun(125.0, 20);
    ASSERT_FALSE(passes.empty());
    for (const MainVideoLoop::PassMeasures& p : passes) EXPECT_DOUBLE_EQ(p.followDistance, 2.0);
}

} // namespace loop_test
