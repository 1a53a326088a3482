// The sequence's preview picture: fitting and cropping, the view box of
// frames and well-observed targets, the white picture of a sequence that is
// not ready, the fallbacks without a view, and a picture of a simulated
// scanning run in which the ball and the boxes are where the scene puts them.
#include "src/DataStructures/SequenceScreenshot.h"

#include "src/DataStructures/Feature.h"
#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/Target.h"
#include "src/DataStructures/Targets.h"
#include "src/DataStructures/Videogrammetry.h"
#include "tests/support/RenderScene.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/UiThreadHelpers.h"

#include "TamLib/AppInterface.h"
#include "TamLib/MainThreadIdContainer.h"
#include "TamLib/Models.h"
#include "sim/scanner/ScanTrajectory.h"
#include "sim/scanner/WorldImageSource.h"
#include "sim/world/TrackingScene.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <memory>
#include <thread>

namespace Tam = Tamv6m2p4i30t0;
using render_test::Pose;
using Vek_1_1::Mat4d;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;
using Vek_1_1::Vec3d;

namespace {

const cv::Scalar kWhite(255, 255, 255);

int nonWhite(const cv::Mat& bgr)
{
    cv::Mat white;
    cv::inRange(bgr, cv::Scalar(255, 255, 255), cv::Scalar(255, 255, 255), white);
    return static_cast<int>(bgr.total()) - cv::countNonZero(white);
}

TEST(SequenceScreenshotFit, ScalesIntoThePictureAndCentresOnTheBackground)
{
    struct Case {
        cv::Size image, fitted;
        cv::Point corner;
    };
    for (const Case& c : {Case{{1920, 540}, {1280, 360}, {0, 180}}, Case{{1000, 1000}, {720, 720}, {280, 0}},
                          Case{{1280, 720}, {1280, 720}, {0, 0}}, Case{{3, 1000}, {2, 720}, {639, 0}}}) {
        SCOPED_TRACE(testing::Message() << c.image);
        const cv::Mat out = RenderTools::fitImage(cv::Mat(c.image, CV_8UC3, cv::Scalar(10, 20, 30)), {1280, 720}, kWhite);
        ASSERT_EQ(out.size(), cv::Size(1280, 720));
        ASSERT_EQ(out.type(), CV_8UC3);
        EXPECT_EQ(nonWhite(out), c.fitted.area());
        EXPECT_EQ(out.at<cv::Vec3b>(c.corner), cv::Vec3b(10, 20, 30));
        const cv::Point far = c.corner + cv::Point(c.fitted.width - 1, c.fitted.height - 1);
        EXPECT_EQ(out.at<cv::Vec3b>(far), cv::Vec3b(10, 20, 30));
    }
    EXPECT_EQ(nonWhite(RenderTools::fitImage(cv::Mat(), {1280, 720}, kWhite)), 0);
}

TEST(SequenceScreenshotFit, CropsToTheDrawnPixelsTopRowFirst)
{
    // 6 x 4 pixels, bottom row first; drawn: (column 1, buffer row 0) and (4, 2).
    std::vector<std::uint8_t> rgba(6 * 4 * 4, 0);
    const auto set = [&](int c, int r, std::array<std::uint8_t, 4> v) {
        std::copy(v.begin(), v.end(), rgba.begin() + (r * 6 + c) * 4);
    };
    set(1, 0, {10, 20, 30, 255});
    set(4, 2, {40, 50, 60, 1});
    set(5, 3, {70, 80, 90, 0});  // colour without alpha: not drawn
    const cv::Mat crop = RenderTools::cropDrawn(rgba.data(), 6, 4);
    ASSERT_EQ(crop.size(), cv::Size(4, 3));
    EXPECT_EQ(crop.at<cv::Vec3b>(2, 0), cv::Vec3b(30, 20, 10));  // the buffer's first row is the crop's last
    EXPECT_EQ(crop.at<cv::Vec3b>(0, 3), cv::Vec3b(60, 50, 40));
    EXPECT_EQ(nonWhite(crop), 2);
    std::fill(rgba.begin(), rgba.end(), 0);
    EXPECT_TRUE(RenderTools::cropDrawn(rgba.data(), 6, 4).empty());
}

class SequenceScreenshot : public ::testing::Test {
protected:
    void SetUp() override
    {
        scratch = std::make_unique<scratch_test::ScratchFolder>("kyr-screenshot", ".png");
        app = SmartPtr<Tam::AppInterface>(new Tam::AppInterface());
        app->init();
        Tam::Models::instance().setAppInterface(app);
        Tam::Models::clearLog();
        Tam::MainThreadIdContainer::setMainThreadID(std::this_thread::get_id());
        folder = SmartPtr<Tam::Object>(new Tam::Container());
        folder->init();
        folder->setName(String(L"ScreenshotScratch"));
        Tam::Models::instance().theRoot()->addChild(folder, Tam::ChildFlag::Quiet);
        sequence = SmartPtr<Tam::Sequence>(new Tam::Sequence());
        sequence->init();
        // The sequence's coordinates are the world's.
        sequence->setTrafoOut(Mat4d<double>::identity());
        folder->addChild(sequence, Tam::ChildFlag::Quiet);
    }
    void TearDown() override
    {
        sequence.reset();
        Tam::Models::instance().theRoot()->rmChild(folder.get(), Tam::ChildFlag::Quiet);
        folder.reset();
        Tam::Models::instance().setAppInterface(nullptr);
        scratch.reset();
    }

    // A frame with the pose (world to camera) and `points` (world) as its
    // scan in camera coordinates, in their colours (red, green, blue).
    SmartPtr<Tam::Frame> addFrame(const Pose& pose, const std::vector<cv::Vec3d>& points = {},
                                  const std::vector<cv::Vec3b>& colours = {},
                                  std::uint32_t flags = Tam::FrameFlag::PoseValid | 0x200)
    {
        SmartPtr<Tam::Frame> frame(new Tam::Frame());
        frame->init();
        frame->index(sequence->frames()->size() + 1);
        frame->setTrafoOut(render_test::framePose(pose));
        frame->flags(flags);
        if (!points.empty()) {
            const SmartPtr<Tam::PtSetObject> scan = render_test::scanObject(
                static_cast<int>(points.size()), 1,
                [&](int r, int) { return pose.toCamera(points[static_cast<std::size_t>(r)]); },
                [&](int r, int) { return colours.empty() ? cv::Vec3b(200, 200, 200) : colours[static_cast<std::size_t>(r)]; });
            frame->setPointSet(scan->getPointSet());
        }
        Tam::Videogrammetry::setLayer(frame, 0u);
        EXPECT_TRUE(sequence->add(frame));
        return frame;
    }
    // A target at `position` with `observations` features of a 3-D position (age 5 each).
    void addTarget(const cv::Vec3d& position, int observations, std::uint32_t flags = 0x1)
    {
        SmartPtr<Tam::Target> target(new Tam::Target());
        target->init();
        target->flags(flags);
        target->position({position[0], position[1], position[2]});
        ASSERT_TRUE(sequence->add(target));
        for (int i = 0; i < observations; ++i) {
            SmartPtr<Tam::Feature> feature(new Tam::Feature());
            feature->init();
            feature->flags(Tam::FeatureFlag::Valid | Tam::FeatureFlag::Has3D);
            feature->target(target->id());
            feature->frame(Tam::Uuid::generate());  // one observation per frame
            ASSERT_TRUE(sequence->add(feature));
        }
    }
    // A square patch of n x n points spaced `step` on the plane z = `z`.
    static std::vector<cv::Vec3d> patch(int n, double step, double z)
    {
        std::vector<cv::Vec3d> out;
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) out.push_back({(c - n / 2) * step, (r - n / 2) * step, z});
        return out;
    }
    const std::filesystem::path& dir() const { return scratch->path(); }

    std::unique_ptr<scratch_test::ScratchFolder> scratch;
    SmartPtr<Tam::AppInterface> app;
    SmartPtr<Tam::Object> folder;
    SmartPtr<Tam::Sequence> sequence;
};

TEST_F(SequenceScreenshot, TheViewBoxHoldsTheFramesAndTheBulkOfTheTargets)
{
    const Mat4d<double> identity = Mat4d<double>::identity();
    addFrame(render_test::lookAt({0, 0, -1}, {0, 0, 0}));
    addFrame(render_test::lookAt({1, 0, 0}, {0, 0, 0}));
    Tam::Box box;
    Vec3d<double> direction, up;
    const auto corners = [&] {
        EXPECT_TRUE(RenderTools::computeSequenceView(*sequence, identity, box, direction, up));
        return std::pair{cv::Vec3d(box.min.x, box.min.y, box.min.z), cv::Vec3d(box.max.x, box.max.y, box.max.z)};
    };

    // No well-observed target: the frames alone; the mean of +z and -x, and image up -y.
    addTarget({5, 5, 5}, 1);            // age 5 < 10
    addTarget({6, 6, 6}, 2, 0x4);       // no flag 0x1
    auto [low, high] = corners();
    EXPECT_EQ(low, cv::Vec3d(0, 0, -1));
    EXPECT_EQ(high, cv::Vec3d(1, 0, 0));
    EXPECT_LT(cv::norm(cv::Vec3d(direction.x, direction.y, direction.z) - cv::normalize(cv::Vec3d(-1, 0, 1))), 1e-12);
    EXPECT_LT(cv::norm(cv::Vec3d(up.x, up.y, up.z) - cv::Vec3d(0, -1, 0)), 1e-12);

    // One target: both corners are its position.
    addTarget({0.5, 2, 0.25}, 2);
    std::tie(low, high) = corners();
    EXPECT_EQ(low, cv::Vec3d(0, 0, -1));
    EXPECT_EQ(high, cv::Vec3d(1, 2, 0.25));

    // Two: the per-axis minimum and maximum of them.
    addTarget({-2, 1, 3}, 2);
    std::tie(low, high) = corners();
    EXPECT_EQ(low, cv::Vec3d(-2, 0, -1));
    EXPECT_EQ(high, cv::Vec3d(1, 2, 3));

    // Ten more at x = 0..9 and one far out: the 10 % and 90 % elements bound the box.
    for (int i = 0; i < 10; ++i) addTarget({0.1 * i, 0.5, 0.5}, 2);
    addTarget({50, 0.5, 0.5}, 2);
    std::tie(low, high) = corners();  // 13 x values; elements 1 and 11 of the ascending order
    EXPECT_NEAR(low[0], 0.0, 1e-6);
    EXPECT_NEAR(high[0], 1.0, 1e-6);  // the frame at x = 1 stays in
    EXPECT_LT(high[0], 50.0);

    // The display transform moves the box and turns the directions.
    Mat4d<double> shift = identity;
    shift(0, 3) = 10.0;
    ASSERT_TRUE(RenderTools::computeSequenceView(*sequence, shift, box, direction, up));
    EXPECT_NEAR(box.min.x, 10.0 + low[0], 1e-6);
}

TEST_F(SequenceScreenshot, NotReadyGivesTheWhitePicture)
{
    EXPECT_EQ(nonWhite(RenderTools::ScreenShot(nullptr)), 0);
    const Pose pose = render_test::lookAt({0, 0, -1}, {0, 0, 0});
    std::vector<cv::Vec3d> points = patch(5, 0.02, 0.0);
    points.resize(19);
    addFrame(pose, points);
    EXPECT_EQ(nonWhite(RenderTools::ScreenShot(sequence)), 0);  // 3-D structure not started
    sequence->flags(Tam::Sequence::Started3D);
    const cv::Mat nineteen = RenderTools::ScreenShot(sequence);
    EXPECT_EQ(nineteen.size(), cv::Size(1280, 720));
    EXPECT_EQ(nonWhite(nineteen), 0);
    addFrame(pose, {cv::Vec3d(0.1, 0.1, 0.0)});
    EXPECT_GT(nonWhite(RenderTools::ScreenShot(sequence)), 1000);
    EXPECT_EQ(ui_test::loggedLines(L"screenshot"), 0);
}

TEST_F(SequenceScreenshot, WithoutAViewTheLastKeyFrameIsShown)
{
    const Pose pose = render_test::lookAt({0, 0, -1}, {0, 0, 0});
    sequence->flags(Tam::Sequence::Started3D);
    addFrame(pose, patch(5, 0.02, 0.0));
    // Views are only made on the user-interface thread.
    const auto offUi = [&] {
        cv::Mat picture;
        std::thread([&] { picture = RenderTools::ScreenShot(sequence); }).join();
        return picture;
    };
    EXPECT_EQ(nonWhite(offUi()), 0);  // no key frame
    EXPECT_EQ(ui_test::loggedLines(L"Offscreen view creation for sequence"), 1);
    EXPECT_EQ(ui_test::loggedLines(L"Failed creation of buffer grapper"), 1);

    SmartPtr<Tam::Frame> key = addFrame(pose, {}, {}, Tam::FrameFlag::PoseValid | Tam::FrameFlag::KeyFrame);
    key->colorData()->colorImg() = cv::Mat(1024, 1280, CV_8UC3, cv::Scalar(0, 0, 200));
    const cv::Mat picture = offUi();
    EXPECT_EQ(nonWhite(picture), 900 * 720);  // 1280x1024 fitted to 900x720
    EXPECT_EQ(picture.at<cv::Vec3b>(360, 640), cv::Vec3b(0, 0, 200));
    EXPECT_EQ(Tam::CanvasViewer::openOffscreenViews(), 0);
}

// Tints of the scene's objects in the picture (red, green, blue of the scan points).
const cv::Vec3b kBallColour(230, 30, 30);
const cv::Vec3b kBoxColours[] = {{40, 190, 60}, {40, 80, 230}, {230, 200, 40}};

struct Blob {
    int pixels = 0;
    cv::Rect bounds;
    cv::Point2d centre;
};

// The pixels of the picture (BGR) near `rgb`.
Blob blobOf(const cv::Mat& picture, const cv::Vec3b& rgb)
{
    cv::Mat mask;
    const cv::Scalar bgr(rgb[2], rgb[1], rgb[0]);
    cv::inRange(picture, bgr - cv::Scalar::all(40), bgr + cv::Scalar::all(40), mask);
    // The splats leave gaps between the points of a surface: close them.
    cv::morphologyEx(mask, mask, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_ELLIPSE, {9, 9}));
    Blob b;
    b.pixels = cv::countNonZero(mask);
    if (b.pixels == 0) return b;
    b.bounds = cv::boundingRect(mask);
    const cv::Moments m = cv::moments(mask, true);
    b.centre = {m.m10 / m.m00, m.m01 / m.m00};
    return b;
}

// A scanning run of the standard scene: frames along the seeded path with
// their true poses, each scanning the scene on a grid of rays, the ball and
// the boxes tinted; walls and floor keep their texture's grey.
TEST_F(SequenceScreenshot, ShowsTheSimulatedSceneWithTheBallAndTheBoxesInPlace)
{
    const sim::Scene scene = sim::makeTrackingScene(1);
    KyrSim::ScanPathConfig config;
    config.frames = 120;
    config.seed = 3;
    const KyrSim::ScanTrajectory path(config);
    constexpr int kCols = 96, kRows = 72;
    constexpr double kFocal = 80.0;  // a wide pinhole, 62 degrees across

    int ballSurface = -1;
    std::vector<int> boxSurfaces;
    for (std::size_t s = 0; s < scene.surfaces().size(); ++s) {
        if (scene.surfaces()[s].shape == sim::Scene::Shape::Sphere) ballSurface = static_cast<int>(s);
        if (scene.surfaces()[s].shape == sim::Scene::Shape::Box && boxSurfaces.size() < 3)
            boxSurfaces.push_back(static_cast<int>(s));
    }
    ASSERT_GE(ballSurface, 0);
    ASSERT_EQ(boxSurfaces.size(), 3u);

    cv::Vec3d meanAxis(0, 0, 0), meanDown(0, 0, 0);
    for (int i = 0; i < config.frames; i += 10) {
        const sim::Pose truth = KyrSim::WorldImageSource::rigPose(path.pose(i / config.framesPerSecond));
        const Pose pose{truth.R, truth.t};
        meanAxis += cv::Vec3d(pose.R(2, 0), pose.R(2, 1), pose.R(2, 2));
        meanDown += cv::Vec3d(pose.R(1, 0), pose.R(1, 1), pose.R(1, 2));
        std::vector<cv::Vec3d> points;
        std::vector<cv::Vec3b> colours;
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c) {
                const cv::Vec3d ray = cv::normalize(pose.R.t() * cv::Vec3d((c - kCols / 2) / kFocal, (r - kRows / 2) / kFocal, 1));
                const sim::Hit hit = scene.intersect(pose.centre(), ray);
                if (!hit.valid() || hit.distance > 3.0) continue;
                points.push_back(hit.point);
                const auto box = std::find(boxSurfaces.begin(), boxSurfaces.end(), hit.surface);
                if (hit.surface == ballSurface) {
                    colours.push_back(kBallColour);
                } else if (box != boxSurfaces.end()) {
                    colours.push_back(kBoxColours[box - boxSurfaces.begin()]);
                } else {
                    const cv::Vec3f bgr = scene.colour(hit);
                    const auto grey = static_cast<std::uint8_t>(std::clamp(90.0f + 120.0f * bgr[1], 0.0f, 255.0f));
                    colours.push_back({grey, grey, grey});
                }
            }
        addFrame(pose, points, colours);
    }
    sequence->flags(Tam::Sequence::Started3D);

    const cv::Mat picture = RenderTools::ScreenShot(sequence);
    ASSERT_EQ(picture.size(), cv::Size(1280, 720));
    const std::filesystem::path png = dir() / "simulated_sequence_screenshot.png";
    ASSERT_TRUE(cv::imwrite(png.string(), picture));
    std::printf("screenshot of the simulated sequence: %s\n", png.c_str());

    const double coverage = static_cast<double>(nonWhite(picture)) / static_cast<double>(picture.total());
    const Blob ball = blobOf(picture, kBallColour);
    std::vector<Blob> boxes;
    for (const cv::Vec3b& colour : kBoxColours) boxes.push_back(blobOf(picture, colour));
    std::printf("coverage %.3f; ball %d px, %dx%d at (%.0f, %.0f); boxes %d, %d, %d px\n", coverage, ball.pixels,
                ball.bounds.width, ball.bounds.height, ball.centre.x, ball.centre.y, boxes[0].pixels,
                boxes[1].pixels, boxes[2].pixels);

    // The scene fills the picture (the crop keeps only what was drawn); the
    // points are 3-pixel splats with gaps between them, so about half the pixels.
    EXPECT_GT(coverage, 0.35);
    // The ball is one round patch: nearly square, filling about pi/4 of its bounds.
    ASSERT_GT(ball.pixels, 2000);
    const double aspect = static_cast<double>(ball.bounds.width) / ball.bounds.height;
    EXPECT_GT(aspect, 0.75);
    EXPECT_LT(aspect, 1.33);
    const double fill = ball.pixels / static_cast<double>(ball.bounds.area());
    EXPECT_GT(fill, 0.6);
    EXPECT_LT(fill, 0.95);

    // Left-right and up-down order of ball and boxes follow the scene: the
    // view looks along the frames' mean axis, image up along their mean -y.
    const cv::Vec3d forward = cv::normalize(meanAxis), up = -cv::normalize(meanDown);
    const cv::Vec3d right = forward.cross(up);  // image columns: down x forward
    const cv::Vec3d ballCentre = scene.spheres()[0].center;
    for (std::size_t b = 0; b < boxes.size(); ++b) {
        SCOPED_TRACE(testing::Message() << "box " << b);
        ASSERT_GT(boxes[b].pixels, 500);
        const cv::Vec3d offset = scene.boxes()[b].center - ballCentre;
        if (std::abs(offset.dot(right)) > 0.1) {
            EXPECT_EQ(boxes[b].centre.x > ball.centre.x, offset.dot(right) > 0);
        }
    }
}

} // namespace
