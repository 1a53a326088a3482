// The loop closing's rules on small sequences: refused input, the user's
// stop, the overlap tests, the stepping option, the fixed frames and a gap
// that cannot be registered (kept, flagged and reported).
#include "src/Tracking/CoarseRegistration.h"

#include "src/Base/ProgressChannel.h"
#include "src/Base/ServiceSlot.h"
#include "src/Tracking/RegistrationRefresh.h"
#include "src/DataStructures/Features.h"
#include "src/DataStructures/Targets.h"
#include "tests/support/LoopWorld.h"
#include "tests/support/OptionsOnly.h"

#include "TamLib/Models.h"

#include <cmath>

using namespace tracking_test;
using Kyr::CoarseRegistration;

namespace {

// Checks the rules of loopClosing, overlapCandidate and depthRange on sequences small enough to
// reason about. Some tests place frames, targets and features by hand through frameAt, targetAt
// and observe; the others run a whole pass on a LoopWorld built from small(). The fixture sets up
// the options service, a progress status of 0 and an empty message log before each test. A test
// sets its options before the call that reads them, then judges the result by return code, frame
// flags, poses and logged lines.
class LoopClosingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_services = std::make_unique<OptionsOnly>();
        setProgressStatus(0);
        // The log is static, so a line left by an earlier test could otherwise satisfy logged().
        Tam::Models::clearLog();
    }
    void TearDown() override
    {
        // The stop test leaves the status at 1, which would stop passes run after it.
        setProgressStatus(0);
        m_services.reset();
    }
    // The argument's type selects the option type: 1 sets an int, 1.0 a double and false a bool. A
    // literal of the wrong type therefore addresses the option differently.
    template <class T>
    static void set(const wchar_t* key, const T& value)
    {
        setOptionByName<T>(*PluginServices::opts(), Vek_1_1::String(key), value);
    }
    // The level must be equal, while the text may be any part of the line.
    static bool logged(int level, const std::string& text)
    {
        for (const auto& l : Tam::Models::logLines())
            if (l.level == level && l.text.stringAnsi().find(text) != std::string::npos) return true;
        return false;
    }
    // The loop without images (no overlap stage), a frame every 10th path frame.
    static LoopConfig small()
    {
        LoopConfig c;
        c.pathStep = 10;
        c.images = false;
        return c;
    }

private:
    std::unique_ptr<OptionsOnly> m_services;
};

using FramePtr = SmartPtr<Tam::Frame>;
using TargetPtr = SmartPtr<Tam::Target>;

// A frame at camera-to-world (R about y by `turnDeg`, centre c), posed.
FramePtr frameAt(TrackingWorld& w, std::uint32_t index, double turnDeg, const cv::Vec3d& c, std::uint32_t flags)
{
    FramePtr f(new Tam::Frame());
    f->init();
    f->index(index);
    w.sequence->add(f);
    const double a = turnDeg * CV_PI / 180.0;
    // At 180 degrees cos is -1 and sin practically 0, so local (0, 0, -1) becomes (0, 0, 1) in the
    // world. At 0 degrees the same axis stays on world -z.
    const cv::Matx33d R(std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a));
    // The arguments describe camera to world, but setPose is given the opposite direction, hence
    // the inverse.
    TrackingWorld::setPose(*f, sim::Pose{R, c}.inverse());
    // Or-ed in, so flags the frame already carries at this point survive.
    f->flags(f->flags() | flags);
    return f;
}

// Unlike in frameAt, the flags passed here replace whatever init() left.
TargetPtr targetAt(TrackingWorld& w, const cv::Vec3d& p, std::uint32_t flags)
{
    TargetPtr t(new Tam::Target());
    t->init();
    t->position({p[0], p[1], p[2]});
    t->flags(flags);
    w.sequence->add(t);
    return t;
}

// Puts the feature at (320, 240) whatever the target's position, so the observations do not agree
// with the geometry. That is enough for tests about counts, common targets and boxes, but not for
// an adjustment.
void observe(TrackingWorld& w, const FramePtr& f, const TargetPtr& t)
{
    SmartPtr<Tam::Feature> feature(new Tam::Feature());
    feature->init();
    feature->position({320.0, 240.0});
    feature->flags(Tam::FeatureFlag::Valid);
    w.sequence->add(feature, f, t);
}

} // namespace

TEST_F(LoopClosingTest, RefusesTooLittleInputBeforeTouchingAFrame)
{
    struct Case {
        const char* what;
        // keyFrames includes the last posed frame, which counts without the mark: 4 marks frames 0
        // to 2, and 2 marks frame 0 alone.
        int targets, features, keyFrames;
    };
    // Each row falls short in one number only, so a refusal can be put down to that number.
    const Case cases[] = {
        {"9 targets", 9, 12, 4},
        {"9 features", 12, 9, 4},
        {"2 bundle key frames", 12, 12, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrackingWorld w;
        std::vector<FramePtr> frames;
        for (int i = 0; i < 4; ++i) {
            // Only the last posed frame and key frames count; the others are posed plain frames.
            const std::uint32_t key = i < c.keyFrames - 1 ? Tam::KeyFrame : 0u;
            frames.push_back(frameAt(w, static_cast<std::uint32_t>(i), 0, {0.1 * i, 0, 0}, key));
        }
        std::vector<TargetPtr> targets;
        for (int i = 0; i < c.targets; ++i) targets.push_back(targetAt(w, {0.01 * i, 0, 1}, Tam::TargetFlag::Valid));
        // Features are dealt out in turn. With 9 targets and 4 frames, feature 9 goes to frame 1
        // and to target 0 again, so the feature count can exceed the target count.
        for (int i = 0; i < c.features; ++i)
            observe(w, frames[static_cast<std::size_t>(i) % frames.size()], targets[static_cast<std::size_t>(i) % targets.size()]);
        CoarseRegistration r;
        EXPECT_EQ(r.loopClosing(w.sequence), CoarseRegistration::kMissingInput);
        // The row with too few key frames is left out here, so this test promises nothing about
        // the marks in that case.
        if (c.keyFrames >= 3) {
            for (const FramePtr& f : frames) EXPECT_EQ(f->flags() & Tam::RegistrationNode, 0u);
        }
    }
    CoarseRegistration r;
    // A null sequence gives the same code as too little input.
    EXPECT_EQ(r.loopClosing({}), CoarseRegistration::kMissingInput);
}

TEST_F(LoopClosingTest, AStopOnTheProgressChannelGives23AndLeavesThePoses)
{
    LoopWorld w(small());
    const Vek_1_1::Mat4d<double> before = w.frames.back()->getTrafoOut();
    // Set once the world is built, so that only the pass sees the stop.
    setProgressStatus(1);
    CoarseRegistration r;
    EXPECT_EQ(r.loopClosing(w.tw.sequence), CoarseRegistration::kStopped);
    const Vek_1_1::Mat4d<double> after = w.frames.back()->getTrafoOut();
    // Compared exactly, without a tolerance: even a rounding change in the pose fails.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(after[static_cast<std::size_t>(i)], before[static_cast<std::size_t>(i)]);
}

TEST_F(LoopClosingTest, OverlapTests)
{
    // Two frames looking along +z (turn 180 about y: local -z onto world +z), a metre apart sideways.
    struct Case {
        const char* what;
        double turnB;
        cv::Vec3d centreB;
        int common; // 0 none, 1 ten plain targets, 2 a ring marker, 3 nine plain targets
        bool boxTest;
        double maxDistance;
        bool expected;
    };
    // The ring marker row breaks several tests at once: b is 50 away against a limit of 10 and
    // faces the opposite way to a. It is still a candidate, so the marker decides before those
    // tests count.
    const Case cases[] = {
        {"near, same direction, boxes overlap", 180, {1, 0, 0}, 0, true, 10.0, true},
        {"ten common valid targets: tracking connects them", 180, {1, 0, 0}, 1, true, 10.0, false},
        {"nine common valid targets (tracked all along a loop): still a candidate", 180, {1, 0, 0}, 3, true, 10.0,
         true},
        {"a common ring marker: candidates without tests", 0, {50, 0, 0}, 2, true, 10.0, true},
        {"distance equal to the limit passes", 180, {1, 0, 0}, 0, true, 1.0, true},
        {"distance beyond the limit", 180, {1, 0, 0}, 0, true, 0.999, false},
        {"viewing directions 61 degrees apart", 180 + 61, {1, 0, 0}, 0, true, 10.0, false},
        {"boxes apart", 180, {5, 0, 0}, 0, true, 10.0, false},
        {"boxes apart, box test off", 180, {5, 0, 0}, 0, false, 10.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(L"LoopMaxFrameDistance", c.maxDistance);
        set(L"LoopBoxTest", c.boxTest);
        TrackingWorld w;
        const FramePtr a = frameAt(w, 0, 180, {0, 0, 0}, Tam::KeyFrame);
        const FramePtr b = frameAt(w, 1, c.turnB, c.centreB, Tam::KeyFrame);
        for (int i = 0; i < 4; ++i) {
            observe(w, a, targetAt(w, {0.1 * i, 0.1 * i, 1.0 + 0.1 * i}, Tam::TargetFlag::Valid));
            // These targets belong to one frame each and add nothing to the common count. They set
            // the boxes: a's spans x 0 to 0.3. With b at x = 1 its box spans 0.2 to 0.5 and
            // overlaps; with b at x = 5 it spans 4.2 to 4.5 and is apart.
            observe(w, b, targetAt(w, {c.centreB[0] - 0.8 + 0.1 * i, 0.1 * i, 1.0 + 0.1 * i}, Tam::TargetFlag::Valid));
        }
        // Ten and nine lie on either side of the count at which common targets rule a pair out.
        const int shared = c.common == 1 ? 10 : c.common == 3 ? 9 : c.common == 2 ? 1 : 0;
        for (int i = 0; i < shared; ++i) {
            const TargetPtr t = targetAt(w, {0.5, 0.01 * i, 1}, Tam::TargetFlag::Valid | (c.common == 2 ? Tam::TargetFlag::RingMarker : 0u));
            observe(w, a, t);
            observe(w, b, t);
        }
        EXPECT_EQ(CoarseRegistration::overlapCandidate(w.sequence, a, b, {0.4, 3.0}, 0.61, 0.46), c.expected);
    }
}

TEST_F(LoopClosingTest, FrustumTestOnRequestRefusesAFrameWithoutDepth)
{
    TrackingWorld w;
    const FramePtr a = frameAt(w, 0, 180, {0, 0, 0}, Tam::KeyFrame);
    const FramePtr b = frameAt(w, 1, 180, {0.2, 0, 0}, Tam::KeyFrame);
    // The boxes overlap, with x 0 to 0.3 for a and 0.1 to 0.4 for b, so they give no reason for a
    // refusal.
    for (const double x : {0.0, 0.3}) {
        observe(w, a, targetAt(w, {x, x, 1.0 + x}, Tam::TargetFlag::Valid));
        observe(w, b, targetAt(w, {x + 0.1, x, 1.0 + x}, Tam::TargetFlag::Valid));
    }
    // Only a's range is passed in. The results below change when b's depth data alone changes, so
    // b's range is found inside the call.
    const std::pair<double, double> rangeA{0.5, 2.0};
    EXPECT_TRUE(CoarseRegistration::overlapCandidate(w.sequence, a, b, rangeA, 0.61, 0.46)) << "frustum test skipped";
    set(L"LoopFrustumCheck", false);
    // b has depth values, but none at its feature: no range, no intersection.
    cv::Mat dots = (cv::Mat_<float>(3, 5) << 10, 10, 0, 0, 1, 20, 10, 0.01f, 0, 1, 10, 20, 0, 0.01f, 1);
    // observe put both of b's features at (320, 240), so none of these dots supplies a depth for
    // them.
    b->depthData()->sparse(dots);
    const auto range = CoarseRegistration::depthRange(w.sequence, b);
    // An empty range is expressed as a lower end above the upper one, so callers must check the
    // order before using it.
    EXPECT_GT(range.first, range.second);
    EXPECT_FALSE(CoarseRegistration::overlapCandidate(w.sequence, a, b, rangeA, 0.61, 0.46));
    // Without any depth values the default range (0.4, 3.0) holds, and the frusta meet.
    b->depthData()->sparse(cv::Mat());
    EXPECT_EQ(CoarseRegistration::depthRange(w.sequence, b), std::make_pair(0.4, 3.0));
    EXPECT_TRUE(CoarseRegistration::overlapCandidate(w.sequence, a, b, rangeA, 0.61, 0.46));
}

TEST_F(LoopClosingTest, FixedFramesKeepTheirPoses)
{
    set(L"LoopWithOverlaps", false);
    set(L"LoopStepping", 1);
    for (const bool depth : {true, false}) {
        SCOPED_TRACE(depth ? "depth recording: the middle frame" : "no depth: the first and the last frame");
        // Built anew for each run, because a pass changes the poses.
        LoopWorld w(small());
        // Clearing this one flag changes which frames are held fixed.
        if (!depth) w.tw.sequence->flags(w.tw.sequence->flags() & ~Tam::Sequence::DepthDelivered);
        std::vector<FramePtr> keys;
        for (const FramePtr& f : w.frames)
            if (f->flags() & Tam::KeyFrame) keys.push_back(f);
        const std::vector<FramePtr> fixed =
            depth ? std::vector<FramePtr>{keys[keys.size() / 2]} : std::vector<FramePtr>{keys.front(), keys.back()};
        std::vector<Vek_1_1::Mat4d<double>> before;
        for (const FramePtr& f : fixed) before.push_back(f->getTrafoOut());
        // keys[1] must be a free frame in both runs, which takes at least four key frames: with
        // three, 3 / 2 = 1 would make it the fixed one.
        const Vek_1_1::Mat4d<double> freeBefore = keys[1]->getTrafoOut();
        CoarseRegistration r;
        // Asserted, since the pose checks below mean nothing after a failed pass.
        ASSERT_EQ(resultNumber(r.loopClosing(w.tw.sequence)), 0);
        for (std::size_t k = 0; k < fixed.size(); ++k) {
            EXPECT_EQ(fixed[k]->flags() & Tam::BundleAnchor, 0u) << "the mark is taken off again";
            for (int i = 0; i < 16; ++i)
                EXPECT_EQ(fixed[k]->getTrafoOut()[static_cast<std::size_t>(i)], before[k][static_cast<std::size_t>(i)]);
        }
        double moved = 0.0;
        // Absolute differences are summed, so shifts in opposite directions on two axes cannot
        // cancel.
        for (int i = 12; i < 15; ++i) moved += std::fabs(keys[1]->getTrafoOut()[i] - freeBefore[static_cast<std::size_t>(i)]);
        EXPECT_GT(moved, 0.0) << "a free frame is adjusted";
        // Stepping 1: no re-registration, the stage-2 frames keep their mark.
        EXPECT_NE(keys[1]->flags() & Tam::RegistrationNode, 0u);
        EXPECT_EQ(r.overlapFrames, 0);
        EXPECT_GT(r.iterations, 0u);
    }
}

// Stands in for the installed refresh and only counts its calls. The overridden method is const,
// so the counter has to be mutable.
struct CountingRefresh final : Kyr::RegistrationRefresh {
    void updateMarkers(const SequencePtr&) const override { ++calls; }
    mutable int calls = 0;
};

TEST_F(LoopClosingTest, WithoutImagesOrLoaderTheOverlapStageIsSkipped)
{
    LoopWorld w(small());
    const Kyr::RegistrationRefresh* before = ServiceSlot<Kyr::RegistrationRefresh>::get();
    CountingRefresh refresh;
    ServiceSlot<Kyr::RegistrationRefresh>::install(&refresh);
    CoarseRegistration r;
    EXPECT_EQ(resultNumber(r.loopClosing(w.tw.sequence)), 0);
    // The slot holds a pointer to a local object, so the previous service goes back in as soon as
    // the pass is over.
    ServiceSlot<Kyr::RegistrationRefresh>::install(before);
    EXPECT_EQ(refresh.calls, 1) << "markers refreshed after the pass";
    EXPECT_EQ(r.overlapFrames, 0);
    EXPECT_TRUE(r.overlaps.empty());
    for (std::uint32_t i = 0; i < w.tw.sequence->targets()->size(); ++i)
        EXPECT_EQ(w.tw.sequence->target(i)->flags() & Tam::TargetFlag::Loop, 0u);
    EXPECT_GT(r.iterations, 0u) << "the adjustment still runs";
}

TEST_F(LoopClosingTest, SteppingBelowOneIsRefused)
{
    set(L"LoopWithOverlaps", false);
    set(L"LoopStepping", 0);
    LoopWorld w(small());
    CoarseRegistration r;
    EXPECT_EQ(resultNumber(r.loopClosing(w.tw.sequence)), 0);
    // The refusal is only logged: the pass still returns 0 and goes on with the default.
    EXPECT_TRUE(logged(1, "Option \"LoopStepping\" value 0 refused"));
    // The default stepping 3 re-registers the left-out frames, which clears the marks.
    for (const FramePtr& f : w.frames) EXPECT_EQ(f->flags() & Tam::RegistrationNode, 0u);
}

TEST_F(LoopClosingTest, AGapThatCannotBeRegisteredIsKeptAndReported)
{
    set(L"LoopWithOverlaps", false);
    LoopWorld w(small());
    // A left-out frame whose features are scattered over the image cannot be registered.
    const FramePtr gap = w.frames[3];
    // Guards the choice of frame 3: the case needs a left-out frame, and a different key spacing
    // could make it a key frame.
    ASSERT_EQ(gap->flags() & Tam::KeyFrame, 0u);
    // The fixed seed scatters the features the same way in every run.
    cv::RNG rng(5);
    for (const auto& f : w.tw.sequence->featuresOf(gap)) {
        f->position({rng.uniform(0.0, 640.0), rng.uniform(0.0, 480.0)});
        // Without this flag the features no longer count as having a 3D point from the earlier
        // tracking.
        f->flags(f->flags() & ~Tam::FeatureFlag::Has3D);
    }
    // Has to follow the moves above, so that the frame is linearized from the scattered positions.
    Kyr::Tools::Point3dFinderSEQ::linearizeFrame(w.tw.sequence, gap);
    const std::size_t framesBefore = w.tw.sequence->frames()->size();
    CoarseRegistration r;
    EXPECT_EQ(resultNumber(r.loopClosing(w.tw.sequence)), 0);
    EXPECT_EQ(w.tw.sequence->frames()->size(), framesBefore) << "no frame is deleted";
    // Asserted because the next check reads element 0.
    ASSERT_EQ(r.unregisteredFrames.size(), 1u);
    EXPECT_EQ(r.unregisteredFrames[0].get(), gap.get());
    EXPECT_EQ(gap->flags() & Tam::PoseValid, 0u);
    // The messages name a range of frames, so a gap of one frame reads "3 to 3". The failed
    // attempt and the final outcome are logged at different levels.
    EXPECT_TRUE(logged(1000, "register for frame 3 to 3 failed"));
    EXPECT_TRUE(logged(3, "Frames 3 to 3 could not be registered; kept without pose"));
    // The other left-out frames are registered and keep their pose.
    for (const FramePtr& f : w.frames)
        if (f.get() != gap.get()) {
            // One bad frame must not cost the others their poses.
            EXPECT_NE(f->flags() & Tam::PoseValid, 0u) << f->index();
        }
}
