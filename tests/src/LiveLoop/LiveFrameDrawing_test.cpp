#include "tests/src/LiveLoop/DrawingScene.h"
#include "tests/src/LiveLoop/GoldenPicture.h"

#include "src/DataStructures/FrameFlag.h"
#include "src/LiveLoop/LoopState.h"

#include <opencv2/imgproc.hpp>

using namespace drawing_test;

namespace {

constexpr std::uint32_t k3d = 0x1, kDepth = 0x2, kSparse = 0x4;

// Sparse points every `step` camera pixels: pixel (x, y) at ((x - cx) / 1000, (y - cy) / 1000, 1).
cv::Mat sparseGrid(cv::Size size, int step)
{
    cv::Mat points(0, 5, CV_32F);
    for (int y = step; y < size.height; y += step)
        for (int x = step; x < size.width; x += step) {
            const float row[5] = {static_cast<float>(x), static_cast<float>(y),
                                  static_cast<float>((x - size.width / 2) / 1000.0),
                                  static_cast<float>((y - size.height / 2) / 1000.0), 1.0f};
            points.push_back(cv::Mat(1, 5, CV_32F, const_cast<float*>(row)));
        }
    return points;
}

std::vector<cv::Vec3d> cameraPoints(const cv::Mat& sparse)
{
    std::vector<cv::Vec3d> out;
    for (int r = 0; r < sparse.rows; ++r)
        out.emplace_back(sparse.at<float>(r, 2), sparse.at<float>(r, 3), sparse.at<float>(r, 4));
    return out;
}

struct Captured {
    int calls = 0;
    cv::Mat last;
};

void capture(LiveFrameDrawing& drawing, Captured& into)
{
    drawing.setPictureSink([&into](const cv::Mat& m) {
        ++into.calls;
        into.last = m.clone();
    });
}

int count(const cv::Mat& image, const cv::Vec3b& colour)
{
    cv::Mat mask;
    cv::inRange(image, cv::Scalar(colour[0], colour[1], colour[2]), cv::Scalar(colour[0], colour[1], colour[2]), mask);
    return cv::countNonZero(mask);
}

} // namespace

// A recording at 1280x1024 shown at half size: density spots of the laser dots
// (green where the grid holds the wanted density, yellow-green where it holds
// a third of it, none where it is empty) and features of every kind.
TEST(LiveFrameDrawing, TrackModeAtHalfSizeMatchesItsGolden)
{
    DrawingScene scene;
    scene.sequence->flags(k3d | kDepth | kSparse);
    scene.set<double>(L"TargetPtDistance", 0.002);
    // The golden was drawn with the spots at a quarter's opacity (the option's
    // default is 0.5).
    scene.set<double>(L"PointDensityAlpha", 0.25);
    const cv::Size size(1280, 1024);
    const SmartPtr<Tam::Frame> frame = scene.addFrame(testPicture(size), 7);
    const cv::Mat dots = sparseGrid(size, 40);
    frame->depthData()->sparse(dots);
    std::vector<cv::Vec3d> dense, third;
    for (const cv::Vec3d& p : cameraPoints(dots))
        if (p[0] < -0.2) dense.push_back(p);
        else if (p[0] < 0.1) third.push_back(p);
    scene.fillGrid(0.02, dense, 100);
    scene.fillGrid(0.02, third, 33);

    // In use by the pose with a 3-D target (green cross), not used by the pose
    // (brown), loop feature (cross), a young target (light blue), a ring marker.
    scene.addFeature(frame, {900, 300}, 0x3, 0x1, 30);
    scene.addFeature(frame, {1000, 500}, 0x1, 0x1, 12);
    scene.addFeature(frame, {1100, 700}, 0x8 | 0x3, 0x1, 8);
    scene.addFeature(frame, {950, 850}, 0x2, 0x1, 0);
    scene.set<bool>(L"ShowAllFeatures", true);
    scene.addFeature(frame, {1150, 250}, 0x3, 0x41, 20);

    LiveFrameDrawing drawing(scene.options());
    Captured out;
    capture(drawing, out);
    EXPECT_EQ(drawing.drawFrame(scene.inputs(0.5), frame.get(), 8.0, 8.0, String(L"")), 0);
    ASSERT_EQ(out.calls, 1);
    EXPECT_EQ(out.last.size(), cv::Size(640, 512));
    EXPECT_GT(count(out.last, {122, 201, 67}), 10) << "features used by the pose";
    EXPECT_GT(count(out.last, {0, 80, 136}), 5) << "a feature not used by the pose";
    EXPECT_GE(count(out.last, {255, 176, 59}), 1) << "a target without age: radius 0";
    expectMatchesGolden(out.last, "track_1280x1024_half.png");
}

// Tracking lost at 640x480: the finder frame's half-size inset in the bottom-
// right quarter, the red cross at a third of the image and the green one
// where the motion puts it.
TEST(LiveFrameDrawing, FindModeMatchesItsGoldenAndPlacesTheInset)
{
    DrawingScene scene;
    const cv::Size size(640, 480);
    const SmartPtr<Tam::Frame> finder = scene.addFrame(cv::Mat(size, CV_8UC3, cv::Scalar(200, 40, 40)), 3);
    finder->flags(Tam::FinderFrame);
    const SmartPtr<Tam::Frame> frame = scene.addFrame(testPicture(size), 9);
    LiveDrawInputs in = scene.inputs(1.0);
    in.state = LoopState::FindMode;
    in.motion.motionSize = 4.0;
    in.motion.transform[2] = 40.0;
    in.motion.transform[5] = 25.0;

    LiveFrameDrawing drawing(scene.options());
    Captured out;
    capture(drawing, out);
    drawing.drawFrame(in, frame.get(), 8.0, 8.0, String(L""));
    ASSERT_EQ(out.calls, 1);
    expectMatchesGolden(out.last, "find_640x480.png");

    // The inset: the finder's colour (brightened the same way) fills (320, 240) to the corner.
    const cv::Vec3b inset = out.last.at<cv::Vec3b>(400, 560);
    EXPECT_GT(inset[0], 150);
    EXPECT_LT(inset[2], 80);
    EXPECT_EQ(out.last.at<cv::Vec3b>(241, 321), inset);
    EXPECT_NE(out.last.at<cv::Vec3b>(238, 318), inset);
    EXPECT_GT(count(out.last, {37, 29, 255}), 100);
    EXPECT_GT(count(out.last, {67, 201, 122}), 100);
}

TEST(LiveFrameDrawing, FindModeInsetAtHalfScaleAndOnlyTheRedCrossWithoutMotion)
{
    DrawingScene scene;
    const cv::Size size(1280, 1024);
    const SmartPtr<Tam::Frame> finder = scene.addFrame(cv::Mat(size, CV_8UC3, cv::Scalar(200, 40, 40)), 3);
    finder->flags(Tam::FinderFrame);
    const SmartPtr<Tam::Frame> frame = scene.addFrame(cv::Mat(size, CV_8UC3, cv::Scalar(40, 40, 40)), 9);
    LiveDrawInputs in = scene.inputs(0.5);
    in.state = LoopState::FindMode; // motion left invalid

    LiveFrameDrawing drawing(scene.options());
    Captured out;
    capture(drawing, out);
    drawing.drawFrame(in, frame.get(), 8.0, 8.0, String(L""));
    ASSERT_EQ(out.last.size(), cv::Size(640, 512));
    const cv::Vec3b inset = out.last.at<cv::Vec3b>(300, 400);
    EXPECT_NE(inset, out.last.at<cv::Vec3b>(100, 600));
    cv::Mat insetMask;
    cv::inRange(out.last, cv::Scalar(inset[0], inset[1], inset[2]), cv::Scalar(inset[0], inset[1], inset[2]), insetMask);
    EXPECT_EQ(cv::boundingRect(insetMask), cv::Rect(320, 256, 320, 256));
    EXPECT_GT(count(out.last, {37, 29, 255}), 100);
    EXPECT_EQ(count(out.last, {67, 201, 122}), 0);
}

TEST(LiveFrameDrawing, NothingIsHandedOnWithoutAPictureOrInTheHiddenLayout)
{
    DrawingScene scene;
    const SmartPtr<Tam::Frame> blank = scene.addFrame(cv::Mat(), 1);
    const SmartPtr<Tam::Frame> frame = scene.addFrame(testPicture({64, 48}), 2);
    LiveFrameDrawing drawing(scene.options());
    Captured out;
    capture(drawing, out);
    drawing.drawFrame(scene.inputs(1.0), nullptr, 8, 8, String(L""));
    drawing.drawFrame(scene.inputs(1.0), blank.get(), 8, 8, String(L""));
    EXPECT_EQ(out.calls, 0);
    scene.options().trackingWindowLayout(2);
    drawing.drawFrame(scene.inputs(1.0), frame.get(), 8, 8, String(L""));
    EXPECT_EQ(out.calls, 0) << "layout 2 without \"ShowOpenCV\"";
    scene.options().trackingWindowLayout(0);
    LiveDrawInputs noSequence = scene.inputs(1.0);
    noSequence.sequence = nullptr;
    drawing.drawFrame(noSequence, frame.get(), 8, 8, String(L""));
    EXPECT_EQ(out.calls, 0);
    drawing.drawFrame(scene.inputs(1.0), frame.get(), 8, 8, String(L""));
    EXPECT_EQ(out.calls, 1);
}

TEST(LiveFrameDrawing, StatusTextOnlyWithTextOrFrameRates)
{
    DrawingScene scene;
    scene.set<int>(L"ColorizationMode", 2);
    const SmartPtr<Tam::Frame> frame = scene.addFrame(cv::Mat(240, 320, CV_8UC3, cv::Scalar(0, 0, 0)), 2);
    LiveFrameDrawing drawing(scene.options());
    Captured out;
    capture(drawing, out);
    const auto anyInk = [&] {
        cv::Mat grey;
        cv::cvtColor(out.last, grey, cv::COLOR_BGR2GRAY);
        return cv::countNonZero(grey);
    };
    drawing.drawFrame(scene.inputs(1.0), frame.get(), 8, 8, String(L""));
    EXPECT_EQ(anyInk(), 0) << "no text, no rates";
    drawing.drawFrame(scene.inputs(1.0), frame.get(), 8, 8, String(L"exposure 12"));
    const int oneLine = anyInk();
    EXPECT_GT(oneLine, 0);
    EXPECT_GT(count(out.last, {0, 80, 136}), 0) << "in the status colour";
    scene.set<bool>(L"ShowFPS", true);
    drawing.drawFrame(scene.inputs(1.0), frame.get(), 8, 8, String(L"exposure 12"));
    EXPECT_GT(anyInk(), 2 * oneLine) << "three more lines";
}

// Point density: threshold = cell^2 / distance^2 = 100 points for a 2 cm cell
// at 2 mm; spots start above minCount 5; a full cell gives pure green.
TEST(LiveFrameDensity, SpotColourFollowsTheCountUpToTheThreshold)
{
    struct Case {
        unsigned count;
        bool drawn;
        int red;
    };
    const Case cases[] = {{5, false, 0}, {6, true, 255 - 15}, {50, true, 255 - 127}, {100, true, 0}, {400, true, 0}};
    for (const Case& c : cases) {
        DrawingScene scene;
        scene.sequence->flags(kDepth);
        const SmartPtr<Tam::Frame> frame = scene.addFrame(cv::Mat(100, 100, CV_8UC3, cv::Scalar(0, 0, 0)), 1);
        scene.fillGrid(0.02, {{0.011, 0.011, 0.011}}, c.count);
        LiveFrameDrawing drawing(scene.options());
        cv::Mat image(100, 100, CV_8UC3, cv::Scalar(0, 0, 0));
        drawing.drawCircleForDensityAroundPoint(scene.inputs(1.0), image, 50, 50, *frame, {0.03, 0.03, 0.03}, 100, 10);
        const cv::Vec3b centre = image.at<cv::Vec3b>(50, 50);
        if (!c.drawn) {
            EXPECT_EQ(centre, cv::Vec3b(0, 0, 0)) << c.count;
            continue;
        }
        EXPECT_EQ(centre, cv::Vec3b(0, 255, static_cast<uchar>(c.red))) << c.count << " (a neighbouring cell)";
        EXPECT_EQ(image.at<cv::Vec3b>(41, 41), cv::Vec3b(0, 0, 0)) << "a round spot leaves the square's corners";
    }
}

TEST(LiveFrameDensity, SpotsKeepOffTheBorderAndSparserColoursStay)
{
    DrawingScene scene;
    scene.sequence->flags(kDepth);
    const SmartPtr<Tam::Frame> frame = scene.addFrame(cv::Mat(100, 100, CV_8UC3, cv::Scalar(0, 0, 0)), 1);
    scene.fillGrid(0.02, {{0.0, 0.0, 0.0}}, 100);
    LiveFrameDrawing drawing(scene.options());
    const LiveDrawInputs in = scene.inputs(1.0);
    cv::Mat image(100, 100, CV_8UC3, cv::Scalar(0, 0, 0));
    const int r = 10;
    drawing.drawCircleForDensityAroundPoint(in, image, r, 50, *frame, {0.001, 0.001, 0.001}, 100, r);
    drawing.drawCircleForDensityAroundPoint(in, image, 50, 100 - r, *frame, {0.001, 0.001, 0.001}, 100, r);
    EXPECT_EQ(cv::countNonZero(image.reshape(1)), 0) << "closer than radius + 1 to a border";
    drawing.drawCircleForDensityAroundPoint(in, image, r + 1, 50, *frame, {0.001, 0.001, 0.001}, 100, r);
    EXPECT_EQ(image.at<cv::Vec3b>(50, r + 1), cv::Vec3b(0, 255, 0));

    // Half the threshold gives red 128: it replaces a greener spot, not a sparser one.
    cv::Mat spotted(100, 100, CV_8UC3, cv::Scalar(0, 255, 10));
    drawing.drawCircleForDensityAroundPoint(in, spotted, 50, 50, *frame, {0.001, 0.001, 0.001}, 200, r);
    EXPECT_EQ(spotted.at<cv::Vec3b>(50, 50), cv::Vec3b(0, 255, 128));
    cv::Mat yellow(100, 100, CV_8UC3, cv::Scalar(0, 255, 255));
    drawing.drawCircleForDensityAroundPoint(in, yellow, 50, 50, *frame, {0.001, 0.001, 0.001}, 200, r);
    EXPECT_EQ(yellow.at<cv::Vec3b>(50, 50), cv::Vec3b(0, 255, 255)) << "a sparser existing colour stays";

    // Squares with "loopDepthShape" other than 1.
    LiveDrawInputs squares = in;
    squares.depthShape = 0;
    cv::Mat square(100, 100, CV_8UC3, cv::Scalar(0, 0, 0));
    drawing.drawCircleForDensityAroundPoint(squares, square, 50, 50, *frame, {0.001, 0.001, 0.001}, 100, r);
    EXPECT_EQ(square.at<cv::Vec3b>(40, 40), cv::Vec3b(0, 255, 0));
    EXPECT_EQ(cv::countNonZero(square.reshape(1)), 2 * r * 2 * r) << "one green channel per pixel of the square";
}

TEST(LiveFrameDensity, AlphaBlendsAndAFrameWithoutDepthReusesTheLastPoints)
{
    struct Case {
        double alpha;
        cv::Vec3b spot;
    };
    for (const Case& c : {Case{0.0, {100, 100, 100}}, Case{1.0, {0, 255, 0}}, Case{0.5, {50, 178, 50}}}) {
        DrawingScene scene;
        scene.sequence->flags(kDepth | kSparse);
        scene.set<double>(L"PointDensityAlpha", c.alpha);
        scene.set<int>(L"PointGridCircleRadius", 5);
        const cv::Mat grey(120, 160, CV_8UC3, cv::Scalar(100, 100, 100));
        const SmartPtr<Tam::Frame> first = scene.addFrame(grey, 1);
        const SmartPtr<Tam::Frame> second = scene.addFrame(grey, 2);
        const float dot[5] = {80.f, 60.f, 0.f, 0.f, 1.f};
        first->depthData()->sparse(cv::Mat(1, 5, CV_32F, const_cast<float*>(dot)).clone());
        scene.fillGrid(0.02, {{0.0, 0.0, 1.0}}, 500);
        LiveFrameDrawing drawing(scene.options());
        const LiveDrawInputs in = scene.inputs(1.0);
        for (const SmartPtr<Tam::Frame>& f : {first, second}) {
            cv::Mat image = grey.clone();
            drawing.colorizePointDensity(in, f.get(), image);
            const cv::Vec3b centre = image.at<cv::Vec3b>(60, 80);
            for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(centre[ch], c.spot[ch], 1) << c.alpha << " frame " << f->index();
            EXPECT_EQ(image.at<cv::Vec3b>(5, 5), cv::Vec3b(100, 100, 100));
        }
    }
}

TEST(LiveFrameDensity, DenseDepthMatchesItsGolden)
{
    DrawingScene scene;
    scene.sequence->flags(kDepth);
    const cv::Size size(640, 480);
    const SmartPtr<Tam::Frame> frame = scene.addFrame(testPicture(size), 4);
    // A tilted plane 0.8 to 1.2 m away over the left two thirds; no depth on the right.
    cv::Mat depth(size, CV_32FC3, cv::Scalar(0, 0, 0));
    std::vector<cv::Vec3d> full, half;
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width * 2 / 3; ++x) {
            const float z = 0.8f + 0.4f * static_cast<float>(x) / size.width;
            const cv::Vec3f p((x - 320) * z / 500.f, (y - 240) * z / 500.f, z);
            depth.at<cv::Vec3f>(y, x) = p;
            if (x % 6 == 0 && y % 6 == 0) (y < size.height / 2 ? full : half).emplace_back(p[0], p[1], p[2]);
        }
    frame->depthData()->depthImg() = depth;
    scene.fillGrid(0.02, full, 100);
    scene.fillGrid(0.02, half, 40);
    scene.set<int>(L"PointGridCircleRadius", 6);

    LiveFrameDrawing drawing(scene.options());
    Captured out;
    capture(drawing, out);
    drawing.drawFrame(scene.inputs(1.0), frame.get(), 8, 8, String(L""));
    ASSERT_EQ(out.calls, 1);
    expectMatchesGolden(out.last, "density_dense_640x480.png");
}

TEST(LiveFrameDensity, DepthPresenceTurnsPixelsWithDepthSepia)
{
    DrawingScene scene;
    scene.sequence->flags(kDepth);
    const cv::Mat blue(40, 40, CV_8UC3, cv::Scalar(200, 0, 0));
    const SmartPtr<Tam::Frame> frame = scene.addFrame(blue, 1);
    cv::Mat depth(40, 40, CV_32FC3, cv::Scalar(0, 0, 0));
    depth(cv::Rect(0, 0, 20, 40)).setTo(cv::Scalar(0, 0, 1));
    frame->depthData()->depthImg() = depth;
    LiveFrameDrawing drawing(scene.options());
    cv::Mat image = blue.clone();
    drawing.colorizeDepthPresence(scene.inputs(1.0), frame.get(), image);
    EXPECT_EQ(image.at<cv::Vec3b>(20, 5), cv::Vec3b(54, 70, 79)); // 200 x (0.272, 0.349, 0.393)
    EXPECT_EQ(image.at<cv::Vec3b>(20, 35), cv::Vec3b(200, 0, 0));
    // A remembered mask of another size draws nothing.
    scene.densityMat = cv::Mat(10, 10, CV_8UC1, cv::Scalar(255));
    const SmartPtr<Tam::Frame> noDepth = scene.addFrame(blue, 2);
    cv::Mat untouched = blue.clone();
    drawing.colorizeDepthPresence(scene.inputs(1.0), noDepth.get(), untouched);
    EXPECT_EQ(cv::norm(untouched, blue, cv::NORM_INF), 0.0);
}
