// The follow camera: the options and the forced move, a move dropped while
// worker 5 is busy, the camera's place behind a frame, and its positions
// along a simulated scanning run scored against the run's true poses.
#include "src/DataStructures/FollowCamera.h"

#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"
#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Frames.h"
#include "tests/src/DataStructures/TreeFixture.h"
#include "tests/support/PluginFixture.h"
#include "tests/support/RenderScene.h"

#include "Tam3d/Base3dViewer.h"
#include "TamLib/FunctorThread.h"
#include "TamLib/MainThreadIdContainer.h"
#include "TamLib/ViewHost.h"
#include "sim/scanner/ScanTrajectory.h"
#include "sim/scanner/WorldImageSource.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;
using Vek_1_1::Vec3d;

namespace {

constexpr auto kIdleBound = std::chrono::seconds(20);  // only keeps a broken worker from hanging the test

// Widens the camera's floats to double, so the remaining difference from the expected values is
// the camera's own rounding.
cv::Vec3d toCv(const Vec3d<float>& v) { return {v.x, v.y, v.z}; }

// Where the camera must stand behind a camera pose (world to camera) and where it looks.
struct Expected {
    cv::Vec3d position, direction, up;
};
// The rows of a world-to-camera rotation are the camera's axes in world coordinates: row 2 looks
// forward and row 1 points down the image, so up is its negative. With no rotation, the centre at
// the origin and distance 0.5, the camera stands at (0, 0, -0.5), looks along (0, 0, 1) and has
// (0, -1, 0) as up. A negative distance puts it in front.
Expected behind(const render_test::Pose& pose, double distance)
{
    const cv::Vec3d axis(pose.R(2, 0), pose.R(2, 1), pose.R(2, 2));
    const cv::Vec3d down(pose.R(1, 0), pose.R(1, 1), pose.R(1, 2));
    return {pose.centre() - distance * axis, axis, -down};
}

class FollowCameraTest : public kyrtest::TreeFixture {
protected:
    void SetUp() override
    {
        TreeFixture::SetUp();
        PluginTest::isolateSettings("follow-camera");
        run = std::make_unique<PluginTest::PluginRun>();
        ASSERT_EQ(run->initResult(), 1);
        MainThreadIdContainer::setMainThreadID(std::this_thread::get_id());
        Base3dViewer::installHostViews();
        worker = PluginServices::worker(5);
        ASSERT_TRUE(worker);
        sequence = SmartPtr<Sequence>(new Sequence());
        sequence->init();
        folder->addChild(sequence);
        // The camera follows just while this flag is set; a test below clears it to show that the
        // camera then stays.
        sequence->flags(Sequence::DynamicDisplay);
    }
    void TearDown() override
    {
        // A queued move still refers to the sequence and its camera, so the worker must finish
        // before the sequence leaves the tree. The plugin run ends after that and before the base
        // fixture, the reverse of SetUp.
        if (worker) worker->waitUntilIdle(kIdleBound);
        folder->rmChild(sequence.get());
        sequence.reset();
        run.reset();
        TreeFixture::TearDown();
    }

    SmartPtr<Frame> addFrame(const render_test::Pose& pose, std::uint32_t flags = FrameFlag::PoseValid)
    {
        SmartPtr<Frame> f(new Frame());
        f->init();
        // Frame numbers start at 1, because the size is read before the frame is added.
        f->index(sequence->frames()->size() + 1);
        f->setTrafoOut(render_test::framePose(pose));
        // The pose is set in either case. Passing 0 as flags gives a frame that has a pose but
        // does not declare it valid.
        f->flags(flags);
        EXPECT_TRUE(sequence->add(f));
        return f;
    }
    SmartPtr<Camera> openViewCamera()
    {
        // Gives null when the opened view is not a 3-D viewer, so the tests assert the result
        // before they use it.
        auto* view = dynamic_cast<Base3dViewer*>(ViewHost::instance().openViewFor(sequence));
        return view ? view->getOglViewer()->getCamera() : nullptr;
    }
    // One move, with the worker free before and after it.
    void follow(const SmartPtr<Frame>& frame, double distance, bool force = false)
    {
        // A move asked for while the worker is busy is dropped, so it has to be free first. The
        // second wait makes sure the move is done before the caller reads the camera. A failed
        // assertion here leaves this helper, not the test that called it.
        ASSERT_TRUE(worker->waitUntilIdle(kIdleBound));
        RenderTools::followCamera(sequence, frame, distance, force);
        ASSERT_TRUE(worker->waitUntilIdle(kIdleBound));
    }
    static void park(Camera& camera)
    {
        // Held across both setters, so that position and direction change together for others that
        // lock the camera.
        const AllocCamera lock(&camera);
        camera.setCamPos({9.0f, 9.0f, 9.0f});
        camera.setCamDir({1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    }
    // Exact comparison is fine, since 9 is stored exactly in a float. The place is far from the
    // poses used by the tests that park, so a camera found elsewhere has been moved.
    static bool parked(const Camera& camera) { return toCv(camera.getCamPos()) == cv::Vec3d(9, 9, 9); }

    std::unique_ptr<PluginTest::PluginRun> run;
    SmartPtr<FunctorThread> worker;
    SmartPtr<Sequence> sequence;
};

TEST_F(FollowCameraTest, FollowsByTheOptionsUnlessForced)
{
    const SmartPtr<Frame> frame = addFrame(render_test::lookAt({0.1, 0, -1}, {0, 0, 0}));
    const SmartPtr<Camera> camera = openViewCamera();
    ASSERT_TRUE(camera);
    struct Case {
        bool follow, paused, force, moves;
    };
    // Following needs the first option on and the pause off. Pausing wins over following, and
    // force overrides both options.
    for (const Case& c : {Case{true, false, false, true}, Case{false, false, false, false}, Case{false, false, true, true},
                          Case{true, true, false, false}, Case{true, true, true, true}}) {
        SCOPED_TRACE(testing::Message() << "follow " << c.follow << " paused " << c.paused << " force " << c.force);
        setOptionByName<bool>(*PluginServices::opts(), String(L"FollowCamera"), c.follow);
        setOptionByName<bool>(*PluginServices::opts(), String(L"FollowCameraPaused"), c.paused);
        // Parked anew for each case; otherwise a move made by an earlier case would pass for one
        // made by this case.
        park(*camera);
        follow(frame, 0.0, c.force);
        EXPECT_EQ(!parked(*camera), c.moves);
    }
}

TEST_F(FollowCameraTest, AMoveAskedForWhileTheWorkerIsBusyIsDropped)
{
    const SmartPtr<Frame> frame = addFrame(render_test::lookAt({0.1, 0, -1}, {0, 0, 0}));
    const SmartPtr<Camera> camera = openViewCamera();
    ASSERT_TRUE(camera);
    park(*camera);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ASSERT_TRUE(worker->waitUntilIdle(kIdleBound));
    // Keeps the worker busy until the promise is fulfilled. Without it the moves below could be
    // queued and run before the count is checked.
    worker->addFunctorToQueue(makeFunctor([released] { released.wait(); }));
    for (int i = 0; i < 3; ++i) RenderTools::followCamera(sequence, frame, 0.0, true);
    // The one pending functor is the blocking one. None of the three moves was queued behind it,
    // although each was forced.
    EXPECT_EQ(worker->pendingFunctors(), 1u);
    release.set_value();
    ASSERT_TRUE(worker->waitUntilIdle(kIdleBound));
    EXPECT_TRUE(parked(*camera));
    // Not forced: with the options as SetUp leaves them, following is on, and the earlier drops
    // must not stop later moves.
    follow(frame, 0.0);
    EXPECT_FALSE(parked(*camera));
}

TEST_F(FollowCameraTest, StandsTheDistanceBehindTheFrameAndLooksAlongIt)
{
    const render_test::Pose shownPose = render_test::lookAt({0.3, -0.2, -1.2}, {0.0, 0.1, 0.4});
    const SmartPtr<Frame> shown = addFrame(shownPose);
    const SmartPtr<Camera> camera = openViewCamera();
    ASSERT_TRUE(camera);
    // Added after the view was built: placed through the frames folder.
    const render_test::Pose laterPose = render_test::lookAt({-0.4, 0.1, -0.9}, {0.2, 0.0, 0.5}, {0, 0, 1});
    const SmartPtr<Frame> later = addFrame(laterPose);

    // Three distances for one frame and then three for the other. Each result must depend on the
    // frame's pose alone, so an offset added to the camera's last place would show from the second
    // move on.
    for (const auto& [frame, pose] : {std::pair{shown, shownPose}, std::pair{later, laterPose}})
        for (double distance : {0.0, 0.5, -0.25}) {
            SCOPED_TRACE(testing::Message() << "frame " << frame->index() << " distance " << distance);
            follow(frame, distance);
            const Expected e = behind(pose, distance);
            EXPECT_LT(cv::norm(toCv(camera->getCamPos()) - e.position), 1e-6);
            EXPECT_LT(cv::norm(toCv(camera->getCamDir()) - e.direction), 1e-6);
            EXPECT_LT(cv::norm(toCv(camera->getCamUp()) - e.up), 1e-6);
        }
}

TEST_F(FollowCameraTest, LeavesTheCameraForAFrameWithoutPoseOrASequenceNotShownLive)
{
    // Same pose as the next frame, but without the valid flag. The flag decides, not the matrix.
    const SmartPtr<Frame> unposed = addFrame(render_test::lookAt({0.1, 0, -1}, {0, 0, 0}), 0);
    const SmartPtr<Frame> posed = addFrame(render_test::lookAt({0.1, 0, -1}, {0, 0, 0}));
    const SmartPtr<Camera> camera = openViewCamera();
    ASSERT_TRUE(camera);
    park(*camera);
    follow(unposed, 0.2);
    EXPECT_TRUE(parked(*camera));
    // Clears the live display flag. The posed frame, which would otherwise be followed, must now
    // leave the camera alone.
    sequence->flags(0);
    follow(posed, 0.2);
    EXPECT_TRUE(parked(*camera));
    // A null frame has to be ignored even when forced.
    follow(nullptr, 0.2, true);
    EXPECT_TRUE(parked(*camera));
}

// A simulated run: every frame of the scanning path is posed by its true
// pose and followed at 0.3 m, as the live loop does after drawing it.
TEST_F(FollowCameraTest, FollowsASimulatedRunFrameByFrame)
{
    KyrSim::ScanPathConfig config;
    config.frames = 120;
    // A fixed seed, so each run of the test gets the same path and the printed errors can be
    // compared.
    config.seed = 3;
    const KyrSim::ScanTrajectory path(config);
    // Frame number i is turned into the path's time by dividing by the frame rate, then into the
    // world-to-camera pose that both addFrame and behind expect.
    const auto truePose = [&](int i) {
        const sim::Pose p = KyrSim::WorldImageSource::rigPose(path.pose(i / config.framesPerSecond));
        return render_test::Pose{p.R, p.t};
    };
    // Frame 0 is in the sequence before the view is opened; the frames of the loop come later, as
    // in a live run.
    const SmartPtr<Camera> camera = [&] {
        addFrame(truePose(0));
        return openViewCamera();
    }();
    ASSERT_TRUE(camera);

    constexpr double kDistance = 0.3;
    double worstPosition = 0, worstDirection = 0, travelled = 0;
    cv::Vec3d previous = toCv(camera->getCamPos());
    for (int i = 1; i < config.frames; ++i) {
        const SmartPtr<Frame> frame = addFrame(truePose(i));
        follow(frame, kDistance);
        const Expected e = behind(truePose(i), kDistance);
        const cv::Vec3d at = toCv(camera->getCamPos());
        worstPosition = std::max(worstPosition, cv::norm(at - e.position));
        worstDirection = std::max(worstDirection, cv::norm(toCv(camera->getCamDir()) - e.direction));
        // The first move leads from wherever the opened view had put its camera onto the path. It
        // is left out, so the sum covers just the steps between followed frames.
        if (i > 1) travelled += cv::norm(at - previous);
        previous = at;
    }
    std::printf("follow camera over %d frames: worst position error %.2e m, worst direction error %.2e, "
                "camera path %.3f m\n",
                config.frames - 1, worstPosition, worstDirection, travelled);
    // Float camera coordinates: about 1e-7 of a metre-sized scene.
    EXPECT_LT(worstPosition, 1e-5);
    // Direction is compared as the length of the difference of the two vectors, which for small
    // angles between unit vectors is about the angle in radians.
    EXPECT_LT(worstDirection, 1e-5);
    EXPECT_GT(travelled, 0.1);  // the view really moved with the scanner
}

} // namespace
