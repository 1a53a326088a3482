// The 3-D view of a sequence: the view's range and idle delay, the scanner
// path line, the target point sets (never more than their 16384 points), the
// trajectory's hiding, reopening a view, and aiming it at the sequence.
#include "src/DataStructures/RenderTools.h"

#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"
#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/SequenceScan.h"
#include "src/DataStructures/Target.h"
#include "src/DataStructures/Targets.h"
#include "src/DataStructures/Videogrammetry.h"
#include "tests/src/DataStructures/TreeFixture.h"
#include "tests/support/PluginFixture.h"
#include "tests/support/RenderScene.h"

#include "Tam3d/Base3dViewer.h"
#include "TamLib/MainThreadIdContainer.h"
#include "TamLib/ViewHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::Mat4d;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;
using Vek_1_1::Vec3d;

namespace {

// Calls the RenderTools functions on a sequence that hangs in the fixture's tree, and checks them
// by reading back what they changed: the viewer's camera and draw settings, the transforms of the
// ScanPath line, and the points of the target sets. The fixture makes a new sequence for each
// test, and its helpers fill it and open its view. Several functions find the view themselves and
// report 1 or leave things alone when there is none, so the order of opening the view and calling
// them matters. Tests that set options first isolate the settings and then start a plugin run.
constexpr unsigned kRed = 0x010000FF;

class SequenceView3d : public kyrtest::TreeFixture {
protected:
    // The base fixture goes first because the sequence is hung below its folder. The thread that
    // runs the tests is declared the main thread, and the host views are installed so that
    // openView can get a Base3dViewer.
    void SetUp() override
    {
        TreeFixture::SetUp();
        MainThreadIdContainer::setMainThreadID(std::this_thread::get_id());
        Base3dViewer::installHostViews();
        sequence = SmartPtr<Sequence>(new Sequence());
        sequence->init();
        folder->addChild(sequence);
    }
    void TearDown() override
    {
        // The sequence leaves the folder before the base fixture tears the tree down, the reverse
        // of the order in SetUp.
        folder->rmChild(sequence.get());
        TreeFixture::TearDown();
    }

    // A frame with the camera centre `centre` looking along +z of the world.
    SmartPtr<Frame> addFrame(std::uint32_t flags, const cv::Vec3d& centre = {0, 0, 0})
    {
        SmartPtr<Frame> f(new Frame());
        f->init();
        // Indices count from 1: the size is read before the frame is added, so the first frame
        // gets 1 and the fourth gets 4.
        f->index(sequence->frames()->size() + 1);
        // The pose matrix is set whatever the flags say. A frame without PoseValid therefore still
        // has a usable matrix, and a test that sees it skipped knows that the flag decided.
        f->setTrafoOut(render_test::framePose(render_test::lookAt(centre, centre + cv::Vec3d(0, 0, 1))));
        f->flags(flags);
        EXPECT_TRUE(sequence->add(f));
        return f;
    }
    SmartPtr<Target> addTarget(std::uint32_t flags, const Vec3d<double>& position)
    {
        // Flags and position are set before the target is added, so the sequence receives a
        // finished target.
        SmartPtr<Target> t(new Target());
        t->init();
        t->flags(flags);
        t->position(position);
        sequence->add(t);
        return t;
    }
    // Gives null when the host opened no view or one of another type, which is why the callers
    // assert the result before using it. The pointer does not own the view.
    Base3dViewer* openView()
    {
        return dynamic_cast<Base3dViewer*>(ViewHost::instance().openViewFor(sequence));
    }
    // The x of the frame positions on the path line.
    std::vector<double> pathXs() const
    {
        std::vector<double> xs;
        // With false as the last argument the lookup does not create a missing line. The line must
        // therefore exist before this helper is called, which the tests arrange through
        // updateScanPath on the sequence.
        const SmartPtr<Line> line = Videogrammetry::getFolder<Line>(sequence, String(L"ScanPath"), false);
        // Element (0, 3) is the x translation of the 4 x 4 pose. Tests place frames at different x
        // values, so the list tells which frames are on the path and in what order.
        for (const Mat4d<double>& m : line->trafosAttr()->value()) xs.push_back(m(0, 3));
        return xs;
    }
    static ScanPoint pointAt(const PtSetObject& set, int i)
    {
        ScanPoint p;
        // A failed read is reported but does not stop the test; the caller then gets the point as
        // it was before the read.
        EXPECT_TRUE(set.getScanDataInterf()->readPoint(i, 0, p));
        return p;
    }

    SmartPtr<Sequence> sequence;
};

TEST_F(SequenceView3d, SetsUpTheRangeAndTheIdleDelayOfItsView)
{
    EXPECT_EQ(RenderTools::setupViewCamera(*sequence, nullptr, 0xFFFF), 1);  // no view yet
    Base3dViewer* view = openView();
    ASSERT_TRUE(view);
    const SmartPtr<OglViewer> viewer = view->getOglViewer();

    // The last argument selects what is set up: bit 0x2 the visible range, bit 0x1 the idle delay.
    // Here the delay has to stay at 0, which shows that the two parts are independent.
    ASSERT_EQ(RenderTools::setupViewCamera(*sequence, nullptr, 0x2), 0);
    EXPECT_EQ(viewer->getVisibilityManager()->positionsVisible(), 0);
    EXPECT_FLOAT_EQ(viewer->getCamera()->getNearDistance(), 0.1f);
    EXPECT_FLOAT_EQ(viewer->getCamera()->getFarDistance(), 100.0f);
    EXPECT_DOUBLE_EQ(viewer->getVisibilityManager()->getDocObjectMaxDist(), 100.0);
    EXPECT_EQ(viewer->getDraw3dInfo().idleDelayTime.load(), 0);  // only the range was asked for

    struct Case {
        const wchar_t* entry;  // null: no entry
        int delay;
    };
    // Without an entry the delay is 150, while "400" gives 400. An entry of "0" has to arrive as 0
    // and must not be mistaken for a missing one.
    for (const Case& c : {Case{nullptr, 150}, Case{L"", 150}, Case{L"400", 400}, Case{L"0", 0}}) {
        Vek_1_1::InfoStringMap info;
        if (c.entry) info.addInfo(String(L"idleDelayTime"), String(c.entry));
        // The value -1 is none of the expected results, so a call that writes nothing cannot pass
        // on what the previous case left behind.
        viewer->getDraw3dInfo().idleDelayTime.store(-1);
        ASSERT_EQ(RenderTools::setupViewCamera(*sequence, &info, 0x1), 0);
        EXPECT_EQ(viewer->getDraw3dInfo().idleDelayTime.load(), c.delay) << (c.entry ? "entry" : "no entry");
    }
    // Having no info map at all gives the same default as a map without the entry. The last case
    // left 0, so 150 proves that the call wrote it.
    EXPECT_EQ(RenderTools::setupViewCamera(*sequence, nullptr, 0x1), 0);
    EXPECT_EQ(viewer->getDraw3dInfo().idleDelayTime.load(), 150);
}

TEST_F(SequenceView3d, ThePathJoinsTheScanFramesAndFollowsTheNewestWhileDisplayedLive)
{
    // A frame counts as a scan frame here when it has both the 0x200 bit and a valid pose; one of
    // the cases has a frame with the bit alone, and it stays off the path.
    constexpr std::uint32_t scan = FrameFlag::PoseValid | 0x200;
    constexpr std::uint32_t posed = FrameFlag::PoseValid;
    sequence->updateScanPath();  // the sequence makes its line
    struct Case {
        const char* name;
        std::vector<std::uint32_t> frames;  // frame i stands at x = i
        bool dynamic;
        std::vector<double> xs;
    };
    // A frame's number is also its x, so the expected values name the frames. In the last case
    // frame 1 is the scan; frame 0 lies before it and is left out, frames 2 and 4 are posed and
    // trail it, and frame 3 has no pose, which gives 1, 2, 4. Without the live flag the trailing
    // frames would not be added.
    const std::vector<Case> cases = {
        {"no scans, not live", {posed, posed, posed}, false, {}},
        // The trailing part starts after the last scan frame (frame 0 without scans).
        {"no scans, live", {posed, posed, 0, posed}, true, {1, 3}},
        {"scans only", {scan, posed, scan, 0x200}, false, {0, 2}},
        {"live, newest is the last scan", {scan, posed, scan}, true, {0, 2}},
        {"live, trailing posed frames", {posed, scan, posed, 0, posed}, true, {1, 2, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The sequence is reused for all cases, so the frames of the previous one must go first;
        // otherwise they would add their own positions to the path and shift the new indices.
        sequence->remove(sequence->frames()->fields([](Frame*) { return true; }), false);
        for (std::size_t i = 0; i < c.frames.size(); ++i) addFrame(c.frames[i], {static_cast<double>(i), 0, 0});
        sequence->flags(c.dynamic ? Sequence::DynamicDisplay : 0u);
        ASSERT_TRUE(RenderTools::updateScanPath(*sequence, *sequence->frames()));
        const std::vector<double> xs = pathXs();
        ASSERT_EQ(xs.size(), c.xs.size());
        for (std::size_t i = 0; i < xs.size(); ++i) EXPECT_NEAR(xs[i], c.xs[i], 1e-12);
    }
}

TEST_F(SequenceView3d, ShowAllFramesPutsEveryPosedFrameOnThePath)
{
    // Isolation comes before the plugin run starts, so that the option set below works on settings
    // belonging to this test. The run object must live until the path has been updated.
    PluginTest::isolateSettings("view3d-path");
    const PluginTest::PluginRun run;
    ASSERT_EQ(run.initResult(), 1);
    setOptionByName<bool>(*PluginServices::opts(), String(L"ShowAllFrames"), true);
    sequence->updateScanPath();
    for (std::uint32_t flags : std::vector<std::uint32_t>{FrameFlag::PoseValid, 0u, FrameFlag::PoseValid | 0x100u, FrameFlag::PoseValid})
        addFrame(flags, {static_cast<double>(sequence->frames()->size()), 0, 0});
    ASSERT_TRUE(RenderTools::updateScanPath(*sequence, *sequence->frames()));
    // The x of each frame is the number of frames already present, so the four stand at 0, 1, 2
    // and 3. Frame 1 has no pose and is missing; the others are there although none carries the
    // scan bit 0x200.
    EXPECT_EQ(pathXs(), (std::vector<double>{0, 2, 3}));
}

TEST_F(SequenceView3d, WithoutAPathLineNothingIsWritten)
{
    // This frame would qualify for the path, so the false result below comes from the missing line
    // and not from a lack of frames.
    addFrame(FrameFlag::PoseValid | 0x200);
    EXPECT_FALSE(RenderTools::updateScanPath(*sequence, *sequence->frames()));
    EXPECT_FALSE(Videogrammetry::getFolder<Line>(sequence, String(L"ScanPath"), false));
}

TEST_F(SequenceView3d, TargetPointSetsHoldAtMost16384PointsAndFillTheRest)
{
    const auto valid = [](const Target& t) { return (t.flags() & 0x1) != 0; };
    // More targets than points: the first 16384 are shown, nothing is written beyond the set.
    for (int i = 0; i < RenderTools::kTargetPoints + 3616; ++i) addTarget(0x1, {1.0 + i, 2.0, 3.0});
    // There are 16384 + 3616 = 20000 targets, all selected, and target i stands at x = 1 + i. Each
    // point's x thus tells which target it came from.
    const SmartPtr<PtSetObject> set = RenderTools::updateTargetsLayer(*sequence, *sequence->targets(), valid,
                                                                      String(L"Sparse"), kRed);
    ASSERT_TRUE(set);
    const SmartPtr<ScanDataXYZ> points = RenderTools::pointSetOf(set.get());
    ASSERT_TRUE(points);
    EXPECT_EQ(points->numPoints(), RenderTools::kTargetPoints);
    const ScanPoint last = pointAt(*set, RenderTools::kTargetPoints - 1);
    // The last point has index 16383 and so x = 1 + 16383 = 16384, which a float holds exactly.
    EXPECT_FLOAT_EQ(last.x, 1.0f + RenderTools::kTargetPoints - 1);
    // The colour argument 0x010000FF is read back as red 255 from its low byte and flag 1 from its
    // high byte.
    EXPECT_EQ(std::vector<int>({last.r, last.g, last.b, last.flags}), (std::vector<int>{255, 0, 0, 1}));
    EXPECT_EQ(set->getParent(), sequence->frames());
    const SmartPtr<Object> setObject(set);
    // The fallback 99 is returned when the attribute gives no number, so a missing layer shows up
    // as a mismatch.
    EXPECT_EQ(KyrAttr::valueAs<std::uint32_t>(*set->getAttribute(BaseToken::Layer), 99u),
              static_cast<std::uint32_t>(context()->getLayerManager()->getID(String(L"Targets"))));

    // Three targets after that: points 3 on are filler points again, the set is the same object.
    for (const auto& t : sequence->targets()->targetsOf([](Target*) { return true; })) sequence->remove(t);
    // All these coordinates are sums of a few powers of two, so they survive the change from
    // double to float and can be compared for equality.
    const std::vector<Vec3d<double>> three = {{0.5, -0.25, 2.0}, {-1.0, 0.0, 1.5}, {0.0, 0.125, 3.0}};
    for (const auto& p : three) addTarget(0x1, p);
    ASSERT_EQ(RenderTools::updateTargetsLayer(*sequence, *sequence->targets(), valid, String(L"Sparse"), kRed), set);
    for (int i = 0; i < 3; ++i) {
        const ScanPoint p = pointAt(*set, i);
        EXPECT_EQ(Vec3d<float>(p.x, p.y, p.z), Vec3d<float>(three[static_cast<std::size_t>(i)].x, three[static_cast<std::size_t>(i)].y,
                                                             three[static_cast<std::size_t>(i)].z));
        EXPECT_EQ(p.normal, 0);
    }
    // Index 3 is the first point after the three targets and the last index is the end of the set.
    // The earlier update had written both, so zeros there prove that the old points were cleared.
    for (int i : {3, 4, 1000, RenderTools::kTargetPoints - 1}) {
        const ScanPoint p = pointAt(*set, i);
        EXPECT_EQ(std::vector<float>({p.x, p.y, p.z}), (std::vector<float>{0, 0, 0})) << i;
        EXPECT_EQ(std::vector<int>({p.r, p.g, p.b, p.flags}), (std::vector<int>{0, 0, 0, 1})) << i;
    }
}

TEST_F(SequenceView3d, ATargetSetThatSelectsNothingChangesNothing)
{
    // The target carries 0x1 while the loop selector asks for 0x4, so nothing is selected. The
    // result is null, and no empty set is left in the tree.
    addTarget(0x1, {1, 2, 3});
    const auto loop = [](const Target& t) { return (t.flags() & 0x4) != 0; };
    EXPECT_FALSE(RenderTools::updateTargetsLayer(*sequence, *sequence->targets(), loop, String(L"SparseLoop"), kRed));
    EXPECT_FALSE(Videogrammetry::getFolder<PtSetObject>(SmartPtr<Object>(sequence->frames()), String(L"SparseLoop"), false));

    // An existing set keeps what it showed.
    const auto valid = [](const Target& t) { return (t.flags() & 0x1) != 0; };
    const SmartPtr<PtSetObject> set =
        RenderTools::updateTargetsLayer(*sequence, *sequence->targets(), valid, String(L"Sparse"), kRed);
    ASSERT_TRUE(set);
    for (const auto& t : sequence->targets()->targetsOf([&](Target* x) { return valid(*x); })) sequence->remove(t);
    EXPECT_FALSE(RenderTools::updateTargetsLayer(*sequence, *sequence->targets(), valid, String(L"Sparse"), kRed));
    // The target is gone and the update returned null, yet point 0 still has the old z of 3.
    EXPECT_FLOAT_EQ(pointAt(*set, 0).z, 3.0f);
}

TEST_F(SequenceView3d, TheSequenceShowsItsTargetSetsWhileAsked)
{
    addTarget(0x1, {0.1, 0.2, 1.0});
    addTarget(0x4, {0.3, 0.2, 1.0});
    ASSERT_TRUE(openView());
    sequence->flags(Sequence::TargetsDisplayed);
    // The action runs on the declared main thread, so its result is checked straight away without
    // pumping a queue. Flag 0x1 leads to the red set Sparse and 0x4 to the green set SparseLoop.
    sequence->executeAction(String(L"Kyr:DisplaySequence"));
    const SmartPtr<Object> frames(sequence->frames());
    const SmartPtr<PtSetObject> sparse = Videogrammetry::getFolder<PtSetObject>(frames, String(L"Sparse"), false);
    const SmartPtr<PtSetObject> loop = Videogrammetry::getFolder<PtSetObject>(frames, String(L"SparseLoop"), false);
    ASSERT_TRUE(sparse && loop);
    EXPECT_EQ(pointAt(*sparse, 0).r, 255);
    EXPECT_EQ(pointAt(*loop, 0).g, 255);
    EXPECT_FLOAT_EQ(pointAt(*loop, 0).x, 0.3f);
}

TEST_F(SequenceView3d, HidesThePathOnlyWhenAskedAndShown)
{
    sequence->updateScanPath();
    const SmartPtr<Line> line = Videogrammetry::getFolder<Line>(sequence, String(L"ScanPath"), false);
    ASSERT_TRUE(line);
    // Reads the attribute afresh at each use. A missing attribute counts as hidden, so the first
    // assertion also proves that it exists.
    const auto visible = [&] { return KyrAttr::valueAs<bool>(*line->getAttribute(Line::kVisible), false); };
    ASSERT_TRUE(visible());
    RenderTools::applyHideTrajectory(*sequence);  // no view: nothing to hide in
    EXPECT_TRUE(visible());
    ASSERT_TRUE(openView());
    {
        PluginTest::isolateSettings("view3d-hide");
        // The block limits the life of the plugin run and its option. The call after the block
        // runs without them and so meets the default.
        const PluginTest::PluginRun run;
        ASSERT_EQ(run.initResult(), 1);
        setOptionByName<bool>(*PluginServices::opts(), String(L"hideTrajectory"), false);
        RenderTools::applyHideTrajectory(*sequence);
        EXPECT_TRUE(visible());
    }
    RenderTools::applyHideTrajectory(*sequence);  // the default hides it
    EXPECT_FALSE(visible());
}

TEST_F(SequenceView3d, AimsAlongTheMiddleFrameOrFallsBackToTheIsometricView)
{
    Base3dViewer* view = openView();
    ASSERT_TRUE(view);
    const SmartPtr<Camera> camera = view->getOglViewer()->getCamera();
    // Converts the camera's float vector to OpenCV's type for the norms below; the 1e-6 tolerance
    // leaves room for float rounding.
    const auto direction = [&] {
        const Vec3d<float> d = camera->getCamDir();
        return cv::Vec3d(d.x, d.y, d.z);
    };

    // No frames: the isometric view from the top right.
    RenderTools::resetViewToSequence(*sequence, nullptr);
    EXPECT_LT(cv::norm(direction() - cv::normalize(cv::Vec3d(-1, 1, -1))), 1e-6);

    // A posed middle frame looking at the target point: the view looks along it, at the whole content.
    const cv::Vec3d centre(0.2, -0.3, -1.0), target(0.0, 0.0, 0.5);
    for (int i = 0; i < 3; ++i) {
        SmartPtr<Frame> f = addFrame(FrameFlag::PoseValid);
        f->setTrafoOut(render_test::framePose(render_test::lookAt(centre + cv::Vec3d(0.01 * i, 0, 0), target)));
        // Of three frames the middle one is number 1, at x = 0.2 + 0.01 = 0.21, and it alone gets
        // points. The expected direction is therefore from (0.21, -0.3, -1) to (0, 0, 0.5); the
        // neighbours' slightly different directions would exceed the tolerance.
        if (i == 1) f->setPointSet(render_test::planeScan({{0, 0, 1.5}, {0, 0, -1}}, 5, 0.1, {9, 9, 9})->getPointSet());
    }
    RenderTools::resetViewToSequence(*sequence, nullptr);
    EXPECT_LT(cv::norm(direction() - cv::normalize(target - (centre + cv::Vec3d(0.01, 0, 0)))), 1e-6);
    // Framing moved the camera back from the origin along that direction.
    const Vec3d<float> p = camera->getCamPos();
    // A negative dot product means that the camera sits on the far side of the origin from where
    // it looks.
    EXPECT_LT(cv::Vec3d(p.x, p.y, p.z).dot(direction()), 0.0);

    // An unposed middle frame falls back again.
    sequence->frames()->getMiddle()->flags(0);
    // Clearing the flags leaves the middle frame's matrix as it was, so the fallback depends on
    // the pose flag and not on the matrix.
    RenderTools::resetViewToSequence(*sequence, nullptr);
    EXPECT_LT(cv::norm(direction() - cv::normalize(cv::Vec3d(-1, 1, -1))), 1e-6);
}

TEST_F(SequenceView3d, ASequenceScanWithoutItsSequenceGetsTheIsometricView)
{
    SmartPtr<SequenceScan> scan(new SequenceScan());
    scan->init();
    folder->addChild(scan);
    Base3dViewer* view = dynamic_cast<Base3dViewer*>(ViewHost::instance().openViewFor(scan));
    ASSERT_TRUE(view);
    // The view is passed in here, whereas the other tests pass null and let the function find the
    // view of the sequence.
    RenderTools::resetViewToSequence(*scan, view);
    const Vec3d<float> d = view->getOglViewer()->getCamera()->getCamDir();
    EXPECT_LT(cv::norm(cv::Vec3d(d.x, d.y, d.z) - cv::normalize(cv::Vec3d(-1, 1, -1))), 1e-6);
    // TearDown takes out the fixture's sequence but not this scan, so the test removes it itself.
    folder->rmChild(scan.get());
}

TEST_F(SequenceView3d, ReopensOnlyViewsOfSequencesThatTakeDoubleClicks)
{
    EXPECT_EQ(RenderTools::reopenViewsToObject(nullptr, nullptr), 1);
    Base3dViewer* view = openView();
    ASSERT_TRUE(view);
    // The same view is refused and then accepted with nothing changed but this setting, so the
    // setting alone decides.
    view->setDblClickSupported(false);
    EXPECT_EQ(RenderTools::reopenViewsToObject(sequence, nullptr), 1);
    view->setDblClickSupported(true);
    EXPECT_EQ(RenderTools::reopenViewsToObject(sequence, nullptr), 0);
    EXPECT_EQ(BaseViewer::getActiveViewer(nullptr, ViewerType::Any, 0), view);
    // Reopening also sets up the view: with no info map the idle delay becomes the default 150.
    EXPECT_EQ(view->getOglViewer()->getDraw3dInfo().idleDelayTime.load(), 150);

    // A 3-D view of something else is never taken over.
    ViewHost::instance().reset();
    // After the host is reset the views are installed again, so that a view for the other object
    // can be opened.
    Base3dViewer::installHostViews();
    SmartPtr<Object> other(new Container());
    other->init();
    folder->addChild(other);
    ASSERT_TRUE(ViewHost::instance().openViewFor(other));
    EXPECT_EQ(RenderTools::reopenViewsToObject(sequence, nullptr), 1);
    folder->rmChild(other.get());
}

} // namespace
