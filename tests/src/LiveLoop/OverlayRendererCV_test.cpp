// The offscreen overlay renderer: the models of the project drawn into the
// live colour image through the ideal camera and the real lens, the mask
// that lets dark pixels through, what it refuses, and its view's life on the
// user-interface thread. One test draws the scene's scans over a recorded
// frame of the simulated scanner and keeps the picture as a PNG.
#include "src/DataStructures/RecordingFile.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/Videogrammetry.h"
#include "src/LiveLoop/OverlayRendererCV.h"
#include "tests/support/RenderScene.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/UiThreadHelpers.h"

#include "KyrDevice/VgCaptureDevice.h"
#include "Tam3d/CanvasViewer.h"
#include "TamLib/AppInterface.h"
#include "TamLib/Models.h"
#include "sim/scanner/SimRecorder.h"
#include "sim/world/ColourRenderer.h"
#include "sim/world/SceneFile.h"
#include "sim/world/TumTrajectory.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <filesystem>
#include <memory>

using namespace render_test;
namespace fs = std::filesystem;
using Vek_1_1::String;

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// The ideal camera of a 640 x 480 overlay: f = 480, principal point (320, 240).
std::shared_ptr<const Tam::CameraSensor> idealSensor()
{
    return std::make_shared<Tam::CameraSensorSimpleCV>(cv::Mat(cv::Matx33d(480, 0, 320, 0, 480, 240, 0, 0, 1)),
                                                       cv::Mat());
}

class OverlayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scratch = std::make_unique<scratch_test::ScratchFolder>("kyr-overlay", ".png");
        dir = scratch->path();
        app = SmartPtr<Tam::AppInterface>(new Tam::AppInterface());
        app->init();
        Tam::Models::instance().setAppInterface(app);
        Tam::Models::clearLog();
        folder = SmartPtr<Tam::Object>(new Tam::Container());
        folder->init();
        folder->setName(String(L"OverlayScratch"));
        Tam::Models::instance().theRoot()->addChild(folder, Tam::ChildFlag::Quiet);
        views = Tam::CanvasViewer::openOffscreenViews();
    }
    void TearDown() override
    {
        Tam::Models::instance().theRoot()->rmChild(folder.get(), Tam::ChildFlag::Quiet);
        Tam::Models::instance().setAppInterface(nullptr);
        EXPECT_EQ(Tam::CanvasViewer::openOffscreenViews(), views) << "every offscreen view is closed again";
        // Pictures for people to look at stay when the test failed (or when asked); everything else goes.
        scratch.reset();
    }

    // A model in the scratch folder on the layer of object-name key `layerKey` (7: the scans).
    void addModel(SmartPtr<Tam::Object> model, unsigned layerKey = 7)
    {
        Tam::Videogrammetry::setLayer(model, layerKey);
        folder->addChild(model, Tam::ChildFlag::Quiet);
    }

    // One point of colour `rgb` where the ideal camera at the origin sees pixel (u, v) at 1 m.
    void addPointAt(double u, double v, cv::Vec3b rgb, unsigned layerKey = 7)
    {
        const cv::Vec3d p((u - 320) / 480.0, (v - 240) / 480.0, 1.0);
        addModel(scanObject(1, 1, [&](int, int) { return p; }, [&](int, int) { return rgb; }), layerKey);
    }

    static int logged(const std::wstring& text) { return ui_test::loggedLines(text); }

    std::unique_ptr<scratch_test::ScratchFolder> scratch;
    fs::path dir;
    SmartPtr<Tam::AppInterface> app;
    SmartPtr<Tam::Object> folder;
    int views = 0;
};

} // namespace

TEST_F(OverlayTest, DrawsTheScansThroughTheIdealCameraAndKeepsDarkPixelsLive)
{
    addPointAt(100, 50, {250, 250, 250});
    addPointAt(200, 50, {2, 2, 2});    // grey 2: replaces the live pixel
    addPointAt(300, 50, {1, 1, 1});    // grey 1: does not
    addPointAt(400, 400, {0, 255, 0}); // the bottom of the picture
    addPointAt(500, 50, {250, 0, 0}, 10); // another layer: never drawn
    OverlayRendererCV renderer(idealSensor(), {kWidth, kHeight});
    EXPECT_FALSE(renderer.camera());
    ASSERT_EQ(renderer.initModelsFolder(), 0);
    EXPECT_EQ(logged(L"init offscreen renderer"), 1);
    ASSERT_TRUE(renderer.camera());
    EXPECT_EQ(renderer.camera()->getAspectRatio(), 0.8);
    placeCamera(*renderer.camera(), Pose{});

    const cv::Mat live(kHeight, kWidth, CV_8UC3, cv::Scalar(60, 70, 80));
    cv::Mat image = live.clone();
    ASSERT_EQ(renderer.renderOverlay(image), 0);
    EXPECT_EQ(image.at<cv::Vec3b>(50, 100), cv::Vec3b(250, 250, 250));
    EXPECT_EQ(image.at<cv::Vec3b>(50, 200), cv::Vec3b(2, 2, 2));
    EXPECT_EQ(image.at<cv::Vec3b>(50, 300), live.at<cv::Vec3b>(50, 300));
    EXPECT_EQ(image.at<cv::Vec3b>(400, 400), cv::Vec3b(0, 255, 0)) << "blue-green-red, bottom row not flipped away";
    EXPECT_EQ(image.at<cv::Vec3b>(50, 500), live.at<cv::Vec3b>(50, 500));
    cv::Mat changed;
    cv::compare(image.reshape(1), live.reshape(1), changed, cv::CMP_NE);
    EXPECT_EQ(cv::countNonZero(changed), 3 * 3) << "three pixels, three channels each";
    EXPECT_EQ(renderer.painted().pictures, 1);
    EXPECT_EQ(renderer.painted().pixels, 3);

    // A camera looking away draws nothing: the live image stays as it was.
    placeCamera(*renderer.camera(), lookAt({0, 0, 0}, {0, 0, -1}));
    image = live.clone();
    ASSERT_EQ(renderer.renderOverlay(image), 0);
    cv::compare(image.reshape(1), live.reshape(1), changed, cv::CMP_NE);
    EXPECT_EQ(cv::countNonZero(changed), 0);
    EXPECT_EQ(renderer.painted().pictures, 1) << "a picture with no model pixel is not counted";
    EXPECT_EQ(renderer.painted().pixels, 3);
}

TEST_F(OverlayTest, BendsTheIdealPictureIntoTheRealLens)
{
    const cv::Matx33d K(470, 0, 322, 0, 472, 238, 0, 0, 1);
    const std::vector<double> D = {-0.25, 0.08, 0.001, -0.0005, 0};
    const auto real = std::make_shared<Tam::CameraSensorSimpleCV>(cv::Mat(K), cv::Mat(D));
    const std::vector<cv::Point3d> points = {{0.3, 0.2, 1.0}, {-0.35, -0.25, 1.2}, {0.0, 0.0, 0.8}};
    for (const cv::Point3d& p : points)
        addModel(planeScan({cv::Vec3d(p.x, p.y, p.z), {0, 0, -1}}, 21, 0.0005, {255, 255, 255}));
    OverlayRendererCV renderer(real, {kWidth, kHeight});
    ASSERT_EQ(renderer.initModelsFolder(), 0);
    placeCamera(*renderer.camera(), Pose{});
    cv::Mat image(kHeight, kWidth, CV_8UC3, cv::Scalar::all(0));
    ASSERT_EQ(renderer.renderOverlay(image), 0);
    std::vector<cv::Point2d> expected;
    real->projectPoints(points, expected, true, true);
    for (std::size_t i = 0; i < points.size(); ++i) {
        // The white patch (1 cm) is centred where the real lens images its centre.
        const cv::Rect box(cv::Point(static_cast<int>(expected[i].x) - 15, static_cast<int>(expected[i].y) - 15), cv::Size(31, 31));
        cv::Mat grey;
        cv::cvtColor(image(box), grey, cv::COLOR_BGR2GRAY);
        const cv::Moments m = cv::moments(grey > 100, true);
        ASSERT_GT(m.m00, 10) << "patch " << i;
        EXPECT_NEAR(box.x + m.m10 / m.m00, expected[i].x, 0.7) << "patch " << i;
        EXPECT_NEAR(box.y + m.m01 / m.m00, expected[i].y, 0.7) << "patch " << i;
    }
}

TEST_F(OverlayTest, RefusesWhatItCannotOverlay)
{
    addPointAt(100, 50, {250, 250, 250});
    OverlayRendererCV renderer(idealSensor(), {kWidth, kHeight});
    const cv::Mat live(kHeight, kWidth, CV_8UC3, cv::Scalar(60, 70, 80));
    cv::Mat image = live.clone();
    EXPECT_EQ(renderer.renderOverlay(image), -1) << "no view yet";
    ASSERT_EQ(renderer.initModelsFolder(), 0);
    placeCamera(*renderer.camera(), Pose{});
    for (const cv::Mat& wrong : {cv::Mat(kHeight, kWidth - 1, CV_8UC3, cv::Scalar(60, 70, 80)),
                                 cv::Mat(kHeight + 1, kWidth, CV_8UC3, cv::Scalar(60, 70, 80)),
                                 cv::Mat(kHeight, kWidth, CV_8UC4, cv::Scalar(60, 70, 80, 0)), cv::Mat()}) {
        const cv::Mat before = wrong.clone();
        EXPECT_EQ(renderer.renderOverlay(wrong), -1);
        EXPECT_EQ(cv::norm(wrong, before, cv::NORM_INF), 0.0);
    }

    // Without the application interface no view is made, and the renderer never makes one later.
    Tam::Models::instance().setAppInterface(nullptr);
    {
        OverlayRendererCV orphan(idealSensor(), {kWidth, kHeight});
        EXPECT_EQ(orphan.initModelsFolder(), -1);
        EXPECT_EQ(logged(L"initialization of offscreen renderer failed"), 1);
        EXPECT_FALSE(orphan.camera());
        EXPECT_EQ(orphan.renderOverlay(image), -1);
        EXPECT_EQ(cv::norm(image, live, cv::NORM_INF), 0.0);
    }
    EXPECT_EQ(Tam::CanvasViewer::openOffscreenViews(), views + 1) << "only the first renderer's view is open";
    Tam::Models::instance().setAppInterface(app);
}

TEST_F(OverlayTest, AWorkerMakesAndClosesTheViewThroughTheUserInterfaceThread)
{
    addPointAt(100, 50, {250, 250, 250});
    int init = 1, rendered = 1;
    cv::Mat image(kHeight, kWidth, CV_8UC3, cv::Scalar::all(0));
    ui_test::runOnWorkerServingUi([&] {
        OverlayRendererCV renderer(idealSensor(), {kWidth, kHeight});
        init = renderer.initModelsFolder();
        if (init == 0) {
            placeCamera(*renderer.camera(), Pose{});
            rendered = renderer.renderOverlay(image);
        }
    });
    EXPECT_EQ(init, 0);
    EXPECT_EQ(rendered, 0);
    EXPECT_EQ(image.at<cv::Vec3b>(50, 100), cv::Vec3b(250, 250, 250));
    EXPECT_EQ(logged(L"Adding Functor"), 2);
}

// The scans of the simulated scene drawn over a frame the scanner recorded,
// from the frame's true pose: each surface in its own colour. The overlay
// covers the frame's surfaces where they are (a box's overlaid pixels against
// the box in the frame's truth), and the picture is kept as a PNG.
TEST_F(OverlayTest, OverlaysTheScansOnARecordedFrame)
{
    KyrSim::RecordingPlan plan;
    plan.path.frames = 8;
    plan.path.seed = 7;
    plan.path.swingDeg = 0.0;
    const KyrSim::RecordingFiles files = KyrSim::writeRecording(plan, dir / "recording", "overlay");
    const sim::Scene scene = sim::readSceneFile(files.scene.string());
    const std::vector<sim::StampedPose> truth = sim::readTum(files.trajectory.string());
    const sim::ScannerRig rig = sim::makeScannerRig(plan.rig);

    // The recorded colour frame 3, through a sequence's capture on the recording.
    VgCaptureDevice::setCalibrationFolder(String((dir / "recording").wstring()));
    SmartPtr<Tam::Sequence> sequence(new Tam::Sequence());
    sequence->init();
    folder->addChild(sequence, Tam::ChildFlag::Quiet);
    sequence->inQUARN();
    Tam::Videogrammetry::getFolder<Tam::RecordingFile>(SmartPtr<Tam::Object>(sequence), String(L"Recording"), false)
        ->setFilePath(String(files.recording.wstring()));
    SequenceCapture* capture = sequence->getImageLoadCapture();
    ASSERT_TRUE(capture && capture->isOpened());
    cv::Mat frame;
    ASSERT_TRUE(capture->frame(4) && capture->grab(true) && capture->retrieve(frame, 10));
    ASSERT_EQ(frame.type(), CV_8UC3);
    const sim::Pose worldToRig = truth[3].worldToRig();

    // The models: the scene's surface points seen from frame 0, the three
    // boxes (surfaces 3 to 5) in red, green and blue, the rest grey.
    const sim::ColourRenderer renderer(rig.color);
    const sim::ViewTruth other = renderer.truth(scene, truth[0].worldToRig());
    std::vector<cv::Vec3d> points;
    std::vector<cv::Vec3b> colours;
    auto colourOf = [](int surface) {
        return surface >= 3 && surface <= 5 ? cv::Vec3b(surface == 3 ? 255 : 0, surface == 4 ? 255 : 0, surface == 5 ? 255 : 0)
                                            : cv::Vec3b(150, 150, 150);
    };
    for (int v = 0; v < other.points.rows; ++v)
        for (int u = 0; u < other.points.cols; ++u) {
            const cv::Vec3f& p = other.points.at<cv::Vec3f>(v, u);
            if (!std::isfinite(p[0])) continue;
            points.emplace_back(p[0], p[1], p[2]);
            colours.push_back(colourOf(other.surfaces.at<int>(v, u)));
        }
    addModel(scanObject(static_cast<int>(points.size()), 1, [&](int r, int) { return points[static_cast<std::size_t>(r)]; },
                        [&](int r, int) { return colours[static_cast<std::size_t>(r)]; }));

    const cv::Size size = rig.color->imageSize();
    OverlayRendererCV overlay(rig.color, size);
    ASSERT_EQ(overlay.initModelsFolder(), 0);
    Pose pose;
    pose.R = rig.color->rotation() * worldToRig.R;
    pose.t = rig.color->rotation() * worldToRig.t + rig.color->translation();
    placeCamera(*overlay.camera(), pose);
    cv::Mat picture = frame.clone();
    ASSERT_EQ(overlay.renderOverlay(picture), 0);
    const fs::path png = dir / "overlay_on_recorded_frame.png";
    ASSERT_TRUE(cv::imwrite(png.string(), picture));
    cv::imwrite((dir / "recorded_frame.png").string(), frame);
    std::printf("overlay on the recorded frame: %s\n", png.c_str());
    RecordProperty("png", png.string());

    // Agreement of the overlaid pixels with the frame's own view of the
    // scene: the largest box in view (boxes are surfaces 3 to 5).
    const sim::ViewTruth view = renderer.truth(scene, worldToRig);
    int box = 3;
    for (int s = 4; s <= 5; ++s)
        if (cv::countNonZero(view.surfaces == s) > cv::countNonZero(view.surfaces == box)) box = s;
    const cv::Mat inBox = view.surfaces == box;
    ASSERT_GT(cv::countNonZero(inBox), 2000);
    // Overlaid pixels of the box's colour (its channel dominant, blended with black at holes).
    const int channel = 2 - (box - 3);  // red, green, blue in the picture's blue-green-red
    cv::Mat drawn(picture.size(), CV_8U, cv::Scalar(0));
    for (int v = 0; v < picture.rows; ++v)
        for (int u = 0; u < picture.cols; ++u) {
            const cv::Vec3b& c = picture.at<cv::Vec3b>(v, u);
            if (c == frame.at<cv::Vec3b>(v, u) || c[channel] < 50) continue;
            bool dominant = true;
            for (int k = 0; k < 3; ++k) dominant = dominant && (k == channel || c[k] < 0.35 * c[channel]);
            drawn.at<std::uint8_t>(v, u) = dominant ? 255 : 0;
        }
    const double onBox = cv::countNonZero(drawn & inBox);
    const double precision = onBox / cv::countNonZero(drawn), coverage = onBox / cv::countNonZero(inBox);
    std::printf("box %d: %.1f %% of its overlaid pixels lie on it in the frame, covering %.1f %% of it\n", box,
                100 * precision, 100 * coverage);
    EXPECT_GT(precision, 0.97);
    EXPECT_GT(coverage, 0.5);
}
