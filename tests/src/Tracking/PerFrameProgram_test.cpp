// The decisions of the per-frame program and of what follows a key frame:
// the key-frame test, the window of the local adjustment, the snapshot rules,
// the 3-D start's refusals and undo, the result codes of the first frames and
// the asynchronous adjustment on a worker thread.
#include "src/Tracking/Initializer3dSEQ.h"
#include "tests/support/HangBound.h"
#include "src/Tracking/LocalBundlerScheduling.h"
#include "src/Tracking/ProcessFrameSEQ.h"
#include "src/Tracking/SnapshotCreators.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/ServiceSlot.h"
#include "src/DataStructures/Feature.h"
#include "src/DataStructures/Features.h"
#include "src/DataStructures/LineFeatures.h"
#include "src/DataStructures/LineTargets.h"
#include "src/DataStructures/Targets.h"
#include "src/Edges/EdgeOptions.h"
#include "tests/support/OptionsOnly.h"
#include "tests/support/TrackingWorld.h"

#include "KyrData/DepthData.h"
#include "TamLib/FunctorThread.h"
#include "TamLib/Models.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <string>

using namespace tracking_test;
namespace Programs = Kyr::Programs;
namespace Init = Kyr::Tools::Initializer3dSEQ;

namespace {

int logCount(const std::string& part)
{
    int n = 0;
    for (const auto& l : Tam::Models::logLines()) n += l.text.stringAnsi().find(part) != std::string::npos;
    return n;
}

template <class T>
void setOption(const wchar_t* key, T value)
{
    setOptionByName<T>(*PluginServices::opts(), Vek_1_1::String(key), value);
}

// A sequence of bare frames (no images) with the given flags, indexes 1..n.
struct FlagSequence {
    explicit FlagSequence(const std::vector<std::uint32_t>& flags)
    {
        sequence = SmartPtr<Tam::Sequence>(new Tam::Sequence());
        sequence->init();
        for (std::size_t i = 0; i < flags.size(); ++i) {
            SmartPtr<Tam::Frame> f(new Tam::Frame());
            f->init();
            f->index(static_cast<std::uint32_t>(i + 1));
            f->flags(flags[i]);
            sequence->add(f);
            frames.push_back(f);
        }
    }
    // Positions marked with 0x4, and with 0x2.
    std::string marks() const
    {
        std::string s;
        for (const auto& f : frames)
            s += (f->flags() & Tam::BundleAnchor) ? 'R' : (f->flags() & Tam::BundleSelected) ? 'x' : '.';
        return s;
    }
    SmartPtr<Tam::Sequence> sequence;
    std::vector<SmartPtr<Tam::Frame>> frames;
};

constexpr std::uint32_t K = Tam::KeyFrame | Tam::PoseValid;
constexpr std::uint32_t P = Tam::PoseValid;

TEST(PerFrameKeyFrame, FiresOnTheFirstTestThatHolds)
{
    OptionsOnly services;
    struct Case {
        const char* what;
        double motionSize, scale, rotation;
        int distance;
        bool key;
    };
    // Image size 640: the motion limit is 64 pixels at "KeyMotionThresh" 10.
    const Case cases[] = {
        {"still", 0.0, 1.0, 0.0, 1, false},
        {"motion at the limit", 64.0, 1.0, 0.0, 1, false},
        {"motion above it", 64.5, 1.0, 0.0, 1, true},
        {"scale 0.85", 1.0, 0.85, 0.0, 1, true},
        {"scale 1.15", 1.0, 1.15, 0.0, 1, true},
        {"scale 1.05", 1.0, 1.05, 0.0, 1, false},
        {"rotation -0.2", 1.0, 1.0, -0.2, 1, true},
        {"rotation 0.2", 1.0, 1.0, 0.2, 1, true},
        {"index distance 60", 1.0, 1.0, 0.0, 60, false},
        {"index distance 61", 1.0, 1.0, 0.0, 61, true},
    };
    for (const Case& c : cases) {
        Tam::MotionEstimate m;
        m.motionSize = c.motionSize;
        m.scale = c.scale;
        m.rotation = c.rotation;
        EXPECT_EQ(Programs::isKeyFrame(m, c.distance, 640.0), c.key) << c.what;
    }
    setOption<int>(L"KeyIndexDist", 5);
    Tam::MotionEstimate m;
    m.scale = 1.0;
    EXPECT_TRUE(Programs::isKeyFrame(m, 6, 640.0)) << "a changed option counts at the next call";
}

TEST(PerFrameWindow, SelectsTheFramesBackToTheKeyFrameAndItsReferences)
{
    OptionsOnly services;
    struct Case {
        const char* what;
        std::vector<std::uint32_t> flags;
        int reduce, smooth;
        const char* marks; // R: 0x2 and 0x4, x: 0x4
    };
    constexpr std::uint32_t At = Tam::TrackingRefoundAt, From = Tam::TrackingRefoundFrom;
    const Case cases[] = {
        {"back to the key frame, then four key frames held", {K, P, K, P, K, P, K, P, K, P, P, P}, 1, 15,
         "..R.R.R.RxxX"},
        {"fewer key frames than held ones", {K, P, P, K, P, P}, 1, 15, "R..Rxx"},
        {"a lost span takes its key frames", {K, P, From | K, K, P, K, At | P, P}, 1, 15, "R.RxxxxX"},
        {"every third frame met at reduce 3", {K, P, P, P, P, P, P, P}, 3, 1, "R..x..xX"},
        {"reduce is 1 while MaxSmoothHistory > 1", {K, P, P, P, P, P, P, P}, 3, 2, "RxxxxxxX"},
    };
    for (const Case& c : cases) {
        setOption<int>(L"LocalBundlerReduce", c.reduce);
        setOption<int>(L"MaxSmoothHistory", c.smooth);
        FlagSequence s(c.flags);
        const int last = static_cast<int>(c.flags.size()) - 1;
        const int marked = Programs::selectFramesForBundler(s.sequence, last);
        std::string expected = c.marks;
        expected.back() = 'x'; // the new frame: 0x4 only
        EXPECT_EQ(s.marks(), expected) << c.what;
        EXPECT_EQ(marked, static_cast<int>(std::count(expected.begin(), expected.end(), 'x') +
                                           std::count(expected.begin(), expected.end(), 'R')))
            << c.what;
    }
    Tam::Models::clearLog();
    FlagSequence lost({K, P, From | K, K, P, K, At | P, P});
    setOption<int>(L"LocalBundlerReduce", 1);
    Programs::selectFramesForBundler(lost.sequence, 7);
    EXPECT_EQ(logCount("because tracking lost"), 2);

    FlagSequence one({K});
    EXPECT_EQ(Programs::runLocalBundler(one.sequence, 0), 0);
    EXPECT_EQ(one.marks(), ".") << "a one-frame sequence has no window";
    EXPECT_EQ(Programs::selectFramesForBundler(one.sequence, 3), 0) << "beyond the last frame";
    EXPECT_EQ(Programs::runLocalBundler({}, 3), 1);
}

// Records the creators the snapshot asks for.
class RecordingCreators final : public Programs::SnapshotCreators {
public:
    void multiSparse(const SequencePtr&, const FrameList& f, int n) const override { calls += "M" + std::to_string(n) + size(f); }
    void simpleSparse(const SequencePtr&, const FrameList& f, int m) const override { calls += "S" + std::to_string(m) + size(f); }
    void smoothingDense(const SequencePtr&, const FrameList& f) const override { calls += "D" + size(f); }
    static std::string size(const FrameList& f) { return f.size() == 1 ? "" : "?"; }
    mutable std::string calls;
};

class Snapshots : public ::testing::Test {
protected:
    void SetUp() override
    {
        before = ServiceSlot<Programs::SnapshotCreators>::get();
        ServiceSlot<Programs::SnapshotCreators>::install(&creators);
    }
    void TearDown() override { ServiceSlot<Programs::SnapshotCreators>::install(before); }

    enum Depth { None, Sparse, Dense };
    static SmartPtr<Tam::Frame> frame(const SmartPtr<Tam::Sequence>& s, bool key, Depth depth)
    {
        SmartPtr<Tam::Frame> f(new Tam::Frame());
        f->init();
        f->flags(Tam::PoseValid | (key ? std::uint32_t{Tam::KeyFrame} : 0u));
        if (depth == Sparse) f->depthData()->sparse(cv::Mat(10, 5, CV_32F, cv::Scalar(1.0f)));
        if (depth == Dense) f->depthData()->depthImg() = cv::Mat(48, 64, CV_32F, cv::Scalar(1.0f));
        s->add(f);
        return f;
    }
    static SmartPtr<Tam::Sequence> sequence(int mode)
    {
        SmartPtr<Tam::Sequence> s(new Tam::Sequence());
        s->init();
        s->interpolateSparse(mode);
        return s;
    }
    OptionsOnly services;
    RecordingCreators creators;
    const Programs::SnapshotCreators* before = nullptr;
};

TEST_F(Snapshots, FollowTheRulesOfInterpolateSparse)
{
    struct Case {
        int mode;
        bool key;
        Depth depth;
        const char* calls;
    };
    const Case cases[] = {
        {2, true, Dense, ""},       {2, false, Sparse, ""},     // 2: off
        {0, true, Dense, "D"},      {0, false, Dense, ""},      // dense: key frames only
        {0, false, Sparse, "S0"},   {0, true, Sparse, "S0"},    // sparse, mode 0: simple ones, key frames too
        {1, true, Sparse, "M2"},    {1, false, Sparse, "S0"},   // mode 1: multi on key, simple otherwise
        {10001, true, Sparse, "M2"}, {10001, false, Sparse, ""}, // 10001: multi only
        {10000, true, Sparse, ""},  {-1, false, Sparse, "S0"},  // remainder 0; negative: no key snapshot
        {1, true, None, ""},        {0, false, None, ""},       // no depth: nothing to create
    };
    for (const Case& c : cases) {
        const auto s = sequence(c.mode);
        creators.calls.clear();
        Programs::createSnapshot(s, frame(s, c.key, c.depth));
        EXPECT_EQ(creators.calls, c.calls) << "mode " << c.mode << " key " << c.key << " depth " << c.depth;
    }
}

TEST_F(Snapshots, AKeyFrameWithoutDepthOwesTheNextSparseFrameOfItsOwnSequence)
{
    const auto a = sequence(10001), b = sequence(10001);
    Programs::createSnapshot(a, frame(a, true, None));
    EXPECT_TRUE(a->pendingSparseSnapshot());
    EXPECT_FALSE(b->pendingSparseSnapshot());
    Programs::createSnapshot(b, frame(b, false, Sparse));
    EXPECT_EQ(creators.calls, "") << "another sequence owes nothing";
    Programs::createSnapshot(a, frame(a, false, Sparse));
    EXPECT_EQ(creators.calls, "M2");
    EXPECT_FALSE(a->pendingSparseSnapshot());
    Programs::createSnapshot(a, frame(a, false, Sparse));
    EXPECT_EQ(creators.calls, "M2") << "paid once";
}

TEST(PerFrameStart, RefusesAndUndoes)
{
    OptionsOnly services;
    // First frame not a key frame: never starts.
    FlagSequence notKey({0, 0});
    EXPECT_EQ(Init::work(notKey.sequence, 0), 1);

    // Mode 1 with three given targets: fails and resets the sequence.
    FlagSequence given({Tam::KeyFrame});
    for (int i = 0; i < 3; ++i) {
        SmartPtr<Tam::Target> t(new Tam::Target());
        t->init();
        t->flags(Tam::TargetFlag::GivenMarker | Tam::TargetFlag::Valid);
        given.sequence->add(t);
    }
    EXPECT_EQ(Init::work(given.sequence, 1), 1);
    EXPECT_EQ(given.sequence->targets()->size(), 0u);

    // Depth delivered, too few depth points: all frames but the last go and it
    // becomes the new first key frame without pose, targets or features.
    FlagSequence depth({K, P, P});
    depth.sequence->flags(Tam::Sequence::DepthDelivered);
    SmartPtr<Tam::Target> t(new Tam::Target());
    t->init();
    depth.sequence->add(t);
    SmartPtr<Tam::Feature> f(new Tam::Feature());
    f->init();
    f->flags(Tam::FeatureFlag::Valid | Tam::FeatureFlag::Has3D);
    depth.sequence->add(f, depth.frames[2], t);
    EXPECT_EQ(Init::work(depth.sequence, 0), 1);
    ASSERT_EQ(depth.sequence->frames()->size(), 1u);
    EXPECT_EQ(depth.sequence->frames()->get(0u), depth.frames[2].get());
    EXPECT_EQ(depth.frames[2]->flags() & (Tam::KeyFrame | Tam::PoseValid), Tam::KeyFrame);
    EXPECT_EQ(depth.sequence->targets()->size(), 0u);
    EXPECT_TRUE(depth.sequence->featuresOf(depth.frames[2]).empty());
    EXPECT_FALSE(depth.sequence->flags() & Tam::Sequence::Started3D);

    // Without depth: nothing to try while the last frame is no key frame.
    FlagSequence twoViews({K, P});
    EXPECT_EQ(Init::work(twoViews.sequence, 2), 0);
}

// The first frames of a recording through the whole program.
TEST(PerFrameProgram, FirstFramesGetFeaturesAndTheStartWaitsForItsData)
{
    OptionsOnly services;
    for (const bool depth : {true, false}) {
        TrackingWorld w;
        if (depth) w.sequence->flags(Tam::Sequence::DepthDelivered);
        Tam::MotionEstimate motion;
        motion.motionSize = 3.0;
        const auto first = w.addPathFrame(0, 1);
        const int r = Programs::processFrameSEQ(w.sequence, {}, first, motion);
        EXPECT_EQ(r, depth ? Programs::NotStarted : Programs::Processed) << depth;
        EXPECT_FALSE(motion.isValid()) << "the loop's estimate is reset";
        EXPECT_TRUE(first->flags() & Tam::KeyFrame);
        EXPECT_GT(w.sequence->featuresOf(first).size(), 100u) << "the first frame gets its features";
        // Without depth the next ordinary frame is tracked and waits for a second key frame.
        if (!depth) {
            const auto second = w.addPathFrame(1, 2);
            EXPECT_EQ(Programs::processFrameSEQ(w.sequence, first, second, motion), Programs::Processed);
            EXPECT_FALSE(second->flags() & Tam::KeyFrame);
            EXPECT_FALSE(w.sequence->flags() & Tam::Sequence::Started3D);
        }
    }
}

// Line mode: the line tracker runs on every frame only while the switch is on.
TEST(PerFrameProgram, LineTrackerRunsOnlyInLineMode)
{
    OptionsOnly services;
    for (const bool lines : {false, true}) {
        SCOPED_TRACE(lines);
        Kyr::Edges::EdgeOptions::enableTracking(lines);
        TrackingWorld w;
        Tam::MotionEstimate motion;
        const auto first = w.addPathFrame(0, 1);
        Programs::processFrameSEQ(w.sequence, {}, first, motion);
        const auto second = w.addPathFrame(1, 2);
        Programs::processFrameSEQ(w.sequence, first, second, motion);
        const std::size_t firstLines = w.sequence->lineFeatures()->featuresOf(first.get()).size();
        const std::size_t secondLines = w.sequence->lineFeatures()->featuresOf(second.get()).size();
        if (lines) {
            EXPECT_GT(firstLines, 0u);
            EXPECT_GT(secondLines, 0u) << "the first frame's lines are carried into the second";
        } else {
            EXPECT_EQ(firstLines + secondLines, 0u);
            EXPECT_EQ(w.sequence->lineTargets()->size(), 0u);
        }
    }
    Kyr::Edges::EdgeOptions::enableTracking(false);
}

// The timed run books each step's time to its own field and nothing to the
// steps that did not run. The steps are timed on a clock of the test's that
// moves one millisecond each time it is read, so a step that ran books whole
// milliseconds, at least one, and one that did not books nothing.
TEST(PerFrameProgram, StepTimesGoToTheStepsThatRan)
{
    OptionsOnly services;
    TrackingWorld w;
    Tam::MotionEstimate motion;
    double clock = 0.0;
    const auto ticking = [&clock] { return clock += 1.0; };
    Programs::FrameStepTimes none;
    none.clockMs = ticking;
    EXPECT_EQ(Programs::processFrameSEQ({}, {}, {}, motion, &none), Programs::Tracking2DFailed);
    EXPECT_EQ(none.flow + none.speed + none.linearize + none.newFeatures, 0.0) << "nothing ran";
    EXPECT_EQ(clock, 0.0) << "nor was the clock read";

    const auto first = w.addPathFrame(0, 1);
    Programs::FrameStepTimes t1;
    t1.clockMs = ticking;
    ASSERT_EQ(Programs::processFrameSEQ(w.sequence, {}, first, motion, &t1), Programs::Processed);
    EXPECT_GE(t1.newFeatures, 1.0) << "the first frame's features";
    const auto second = w.addPathFrame(1, 2);
    Programs::FrameStepTimes t2;
    t2.clockMs = ticking;
    t2.flow = 1000.0; // times are added to what the fields hold
    ASSERT_EQ(Programs::processFrameSEQ(w.sequence, first, second, motion, &t2), Programs::Processed);
    EXPECT_GE(t2.flow, 1001.0);
    EXPECT_GE(t2.speed, 1.0);
    EXPECT_GE(t2.newFeatures, 1.0);
    for (const double booked : {t1.newFeatures, t2.flow, t2.speed, t2.newFeatures})
        EXPECT_EQ(booked, std::floor(booked)) << "whole ticks of the test's clock";
    for (const Programs::FrameStepTimes& t : {t1, t2}) {
        // No structure yet: no pose, no targets, no adjustment, no snapshot.
        EXPECT_EQ(t.pose, 0.0);
        EXPECT_EQ(t.targets, 0.0);
        EXPECT_EQ(t.adjustment, 0.0);
        EXPECT_EQ(t.snapshot, 0.0);
    }
}

// Worker thread 0 of the test's plug-in services.
class WithWorker : public OptionsOnly {
public:
    WithWorker() : worker(new Tam::FunctorThread(false)) { worker->initThread(true); }
    ~WithWorker() override { worker->stopThread(); }
    SmartPtr<Tam::FunctorThread> worker;

private:
    SmartPtr<Tam::FunctorThread> functorThread(int) const override { return worker; }
};

TEST(PerFrameWindow, TheQueuedAdjustmentFixesItsWindowBeforeItIsQueued)
{
    WithWorker services;
    setOption<bool>(L"AsyncLocalBundler", true);
    FlagSequence s({K, P, K, P, P});
    SmartPtr<Tam::Target> t(new Tam::Target());
    t->init();
    s.sequence->add(t);
    SmartPtr<Tam::Feature> f(new Tam::Feature());
    f->init();
    s.sequence->add(f, s.frames[4], t);
    // Keep the worker busy so the adjustment is still queued when we look.
    std::atomic<bool> release{false};
    services.worker->addFunctorToQueue(Tam::makeFunctor([&] {
        while (!release.load()) std::this_thread::yield();
    }));
    EXPECT_EQ(Programs::runLocalBundler(s.sequence, 4), 0);
    EXPECT_EQ(s.marks(), ".....") << "setup consumed the marks";
    EXPECT_EQ(s.sequence->pendingTasks(), 1) << "the queued adjustment counts as a pending task";
    release = true;
    ASSERT_TRUE(services.worker->waitUntilIdle(KyrTest::kHangBound));
    EXPECT_EQ(s.sequence->pendingTasks(), 0);
}

} // namespace
