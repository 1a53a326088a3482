// The point colouriser on small scenes with exact answers: the choice of
// source frames, the visibility and weighting rules of one sample, the
// weighted mean, the depth images rendered from the frames' scans, what a
// run writes and keeps, its failures and the hand-off to the user-interface
// thread.
#include "tests/support/ColorizerFixture.h"

#include "src/Base/ProgressChannel.h"

#include "Tam3d/CanvasViewer.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <tuple>

using namespace colorizer_test;
using Tam::ColorizerSingleSequenceSource;
using Tam::ColorSource;
using Vek_1_1::Vec3d;

namespace {

using Colorizer = ColorizerSingleSequenceSource;

// A source that sees everything at depth `depth` in `colour` (blue, green, red, weight).
ColorSource flatSource(float depth, cv::Vec4b colour, const Pose& pose = {})
{
    ColorSource s;
    s.image = cv::Mat(1024, 1280, CV_8UC4, cv::Scalar(colour[0], colour[1], colour[2], colour[3]));
    s.depth = cv::Mat(1024, 1280, CV_32F, cv::Scalar(depth));
    s.worldToCamera = render_test::toMat4(pose);
    return s;
}

// The world point that the virtual camera at the origin sees at pixel (u, v) at depth z.
Vec3d<double> seenAt(double u, double v, double z) { return {(u - 640) * z / 1000, (v - 512) * z / 1000, z}; }

cv::Vec3d cvOf(const Vec3d<double>& p) { return {p.x, p.y, p.z}; }

// Points of the plane z = `z` that the camera at the origin sees in the pixel box, one per pixel.
std::vector<cv::Vec3d> planeSeen(double z, int u0, int u1, int v0, int v1)
{
    std::vector<cv::Vec3d> points;
    for (int v = v0; v < v1; ++v)
        for (int u = u0; u < u1; ++u) points.push_back(cvOf(seenAt(u, v, z)));
    return points;
}

} // namespace

TEST(ColorizerFrames, AtMostTheMaximumOfEvenlySpacedFramesAreChosen)
{
    EXPECT_EQ(Colorizer::selectFramePositions(250, 100).size(), 100u);
    const std::vector<int> of250 = Colorizer::selectFramePositions(250, 100);
    EXPECT_EQ(std::vector<int>(of250.begin(), of250.begin() + 6), (std::vector<int>{0, 2, 5, 7, 10, 12}));
    for (auto [count, max] : {std::pair{100, 100}, std::pair{40, 100}, std::pair{1, 100}, std::pair{7, 0}}) {
        std::vector<int> all(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) all[static_cast<std::size_t>(i)] = i;
        EXPECT_EQ(Colorizer::selectFramePositions(count, max), all) << count << " of " << max;
    }
    EXPECT_TRUE(Colorizer::selectFramePositions(0, 100).empty());
    for (int count : {101, 333, 1000, 4321}) {
        const std::vector<int> chosen = Colorizer::selectFramePositions(count, 100);
        EXPECT_GE(chosen.size(), 100u);
        EXPECT_LE(chosen.size(), 101u);
        EXPECT_LT(chosen.back(), count);
        EXPECT_TRUE(std::is_sorted(chosen.begin(), chosen.end()));
    }
}

TEST(ColorizerSampling, APointCountsWhereItsDepthAgreesAndItsPixelHasWeight)
{
    ColorSource source = flatSource(1.0f, {10, 20, 30, 255});
    source.image.col(100).setTo(cv::Scalar(1, 2, 3, 0));  // no weight in column 100
    const struct {
        const char* name;
        Vec3d<double> point;
        bool seen;
    } cases[] = {
        {"on the surface", seenAt(640, 512, 1.0), true},
        {"just within the threshold", seenAt(640, 512, 1.0299), true},
        {"exactly the threshold away counts as hidden", seenAt(640, 512, 1.03), false},
        {"farther behind the surface", seenAt(640, 512, 1.2), false},
        {"in front of the surface", seenAt(640, 512, 0.9), false},
        {"last column", seenAt(1279.4, 512, 1.0), true},
        {"one column beyond", seenAt(1279.6, 512, 1.0), false},
        {"last row", seenAt(640, 1023.4, 1.0), true},
        {"above the image", seenAt(640, -0.6, 1.0), false},
        {"a pixel without weight", seenAt(100, 512, 1.0), false},
        {"behind the camera", {0.0, 0.0, -1.0}, false},
    };
    std::vector<Vec3d<double>> points;
    for (const auto& c : cases) points.push_back(c.point);
    const std::vector<Colorizer::Sample> samples =
        Colorizer::sampleColorSource(points, source, Colorizer::kDefaultDepthThreshold, virtualCamera());
    for (std::size_t i = 0; i < points.size(); ++i) {
        const bool seen = std::any_of(samples.begin(), samples.end(), [&](const auto& s) { return s.index == static_cast<int>(i); });
        EXPECT_EQ(seen, cases[i].seen) << cases[i].name;
    }
    for (const auto& s : samples) EXPECT_EQ(s.pixel, cv::Vec4b(10, 20, 30, 255));

    // Sources without images, or with a depth of another type, see nothing.
    ColorSource empty;
    EXPECT_TRUE(Colorizer::sampleColorSource(points, empty, 0.03, virtualCamera()).empty());
    ColorSource wrongDepth = flatSource(1.0f, {1, 1, 1, 255});
    wrongDepth.depth.convertTo(wrongDepth.depth, CV_64F);
    EXPECT_TRUE(Colorizer::sampleColorSource(points, wrongDepth, 0.03, virtualCamera()).empty());
}

TEST(ColorizerSampling, AColourIsTheWeightedMeanOfItsSourcesCutTowardsZero)
{
    const std::vector<Vec3d<double>> points = {seenAt(640, 512, 1.0), seenAt(700, 600, 3.0)};
    // A source turned away sees neither point; a hidden source neither.
    const std::vector<ColorSource> sources = {
        flatSource(1.0f, {10, 0, 200, 255}), flatSource(1.0f, {13, 255, 201, 255}), flatSource(1.0f, {250, 250, 250, 0}),
        flatSource(1.0f, {99, 99, 99, 255}, render_test::lookAt({0, 0, 0}, {0, 0, -1}))};
    const std::vector<Colorizer::PointColor> colours = Colorizer::computePointColors(points, sources, 0.03, virtualCamera());
    ASSERT_EQ(colours.size(), 1u) << "the second point lies behind every source's surface";
    EXPECT_EQ(colours[0].index, 0);
    EXPECT_EQ(colours[0].bgr, (std::array<std::uint8_t, 3>{11, 127, 200})) << "11.5, 127.5 and 200.5 are cut";

    // Weights: 255 and 51 (0.2) give (100 * 1 + 200 * 0.2) / 1.2 = 116.67 -> 116.
    const std::vector<ColorSource> weighted = {flatSource(1.0f, {100, 100, 100, 255}), flatSource(1.0f, {200, 200, 200, 51})};
    EXPECT_EQ(Colorizer::computePointColors({points[0]}, weighted, 0.03, virtualCamera())[0].bgr[0], 116);
}

// Points are coloured in runs that share one test of which sources can see
// them: a point on the image's border pixels, among many that lie just
// beyond that border (or behind the camera), still takes its colour, and
// none of the others does.
TEST(ColorizerSampling, APointOnTheBorderAmongManyBeyondItIsColoured)
{
    const std::vector<ColorSource> sources = {flatSource(1.0f, {10, 20, 30, 255}),
                                              flatSource(1.0f, {99, 99, 99, 255}, render_test::lookAt({0, 0, 0}, {0, 0, -1}))};
    const struct {
        const char* name;
        Vec3d<double> seen;                                  // on a border pixel
        std::function<Vec3d<double>(int)> beyond;            // the k-th point beyond that border
    } cases[] = {
        {"left column", seenAt(-0.4, 300, 1.0), [](int k) { return seenAt(-0.6 - k, 300 + k % 7, 1.0); }},
        {"right column", seenAt(1279.4, 700, 1.0), [](int k) { return seenAt(1279.6 + k, 700 - k % 5, 1.0); }},
        {"top row", seenAt(200, -0.4, 1.0), [](int k) { return seenAt(200 + k % 900, -0.6 - 0.5 * k, 1.0); }},
        {"bottom row", seenAt(1100, 1023.4, 1.0), [](int k) { return seenAt(1100 - k % 900, 1023.6 + k, 1.0); }},
        {"the others behind the camera", seenAt(640, 512, 1.0), [](int k) { return Vec3d<double>{0.001 * k, 0.002 * k, -0.5}; }},
    };
    constexpr int kBeyond = 1000;  // on each side of the seen point, more than any run the colouriser takes
    for (const auto& c : cases) {
        std::vector<Vec3d<double>> points;
        for (int k = 0; k < kBeyond; ++k) points.push_back(c.beyond(k));
        points.push_back(c.seen);
        for (int k = kBeyond; k < 2 * kBeyond; ++k) points.push_back(c.beyond(k));
        const std::vector<Colorizer::PointColor> colours = Colorizer::computePointColors(points, sources, 0.03, virtualCamera());
        ASSERT_EQ(colours.size(), 1u) << c.name;
        EXPECT_EQ(colours[0].index, kBeyond) << c.name;
        EXPECT_EQ(colours[0].bgr, (std::array<std::uint8_t, 3>{10, 20, 30})) << c.name;
    }
}

// Several point lists coloured in one pass over the sources: each list's
// indices are its own and each point takes the sources that see it, however
// the lists' runs of points fall.
TEST(ColorizerSampling, ListsColouredTogetherKeepTheirOwnPointsAndColours)
{
    const std::vector<ColorSource> sources = {
        flatSource(1.0f, {10, 20, 30, 255}), flatSource(2.0f, {40, 50, 60, 255}),
        flatSource(1.0f, {99, 99, 99, 255}, render_test::lookAt({0, 0, 0}, {0, 0, -1}))};
    // Point k of a list lies at the depth depthOf(k); 1 and 2 are seen in one source each, 3 in none.
    const struct {
        std::size_t size;
        std::function<double(std::size_t)> depthOf;
    } lists[] = {
        {1300, [](std::size_t) { return 1.0; }},
        {0, [](std::size_t) { return 1.0; }},
        {1, [](std::size_t) { return 2.0; }},
        {1700, [](std::size_t k) { return 1.0 + static_cast<double>(k % 3); }},
        {600, [](std::size_t k) { return k < 550 ? 3.0 : 2.0; }},
    };
    std::vector<std::vector<Vec3d<double>>> points;
    for (const auto& l : lists) {
        std::vector<Vec3d<double>>& list = points.emplace_back();
        for (std::size_t k = 0; k < l.size; ++k)
            list.push_back(seenAt(static_cast<double>(k % 1280), static_cast<double>(k / 1280 * 300 + 100), l.depthOf(k)));
    }
    std::vector<const std::vector<Vec3d<double>>*> pointers;
    for (const auto& list : points) pointers.push_back(&list);
    const std::vector<std::vector<Colorizer::PointColor>> colours =
        Colorizer::computePointColorsOfLists(pointers, sources, 0.03, virtualCamera());
    ASSERT_EQ(colours.size(), points.size());
    for (std::size_t l = 0; l < points.size(); ++l) {
        std::vector<std::pair<int, std::array<std::uint8_t, 3>>> expected;
        for (std::size_t k = 0; k < points[l].size(); ++k) {
            const double depth = lists[l].depthOf(k);
            if (depth == 1.0) expected.push_back({static_cast<int>(k), {10, 20, 30}});
            if (depth == 2.0) expected.push_back({static_cast<int>(k), {40, 50, 60}});
        }
        std::vector<std::pair<int, std::array<std::uint8_t, 3>>> found;
        for (const Colorizer::PointColor& c : colours[l]) found.push_back({c.index, c.bgr});
        EXPECT_EQ(found, expected) << "list " << l;
    }
}

TEST_F(ColorizerFixture, DepthImagesShowTheFramesScansAndHideWhatLiesNearAnEdge)
{
    // Frame A sees a near half plane (z = 1, left of the centre column) and a
    // far one (z = 2, right of it), one point per pixel; frame B looks away.
    std::vector<cv::Vec3d> points = planeSeen(1.0, 340, 640, 262, 762);
    const std::vector<cv::Vec3d> far = planeSeen(2.0, 640, 940, 262, 762);
    points.insert(points.end(), far.begin(), far.end());
    addFrame(Pose{}, colourImage({40, 80, 120}), points);
    addFrame(render_test::lookAt({0, 0, 0}, {0, 0, -1}), colourImage({1, 1, 1}), {});

    ColorizerSingleSequenceSource colorizer(sequence);
    ASSERT_TRUE(colorizer.prepareColorSources());
    ASSERT_EQ(colorizer.sources().size(), 2u);
    const cv::Mat& depth = colorizer.sources()[0].depth;
    ASSERT_EQ(depth.size(), cv::Size(1280, 1024));
    ASSERT_EQ(depth.type(), CV_32F);
    // Away from the edge and the borders the depth is the plane's; erosion
    // takes the nearer depth within 10 pixels of the edge, and 5.0 (nothing
    // drawn) never wins over a surface.
    double nearError = 0, farError = 0;
    for (int v = 300; v < 700; ++v) {
        for (int u = 400; u < 620; ++u) nearError = std::max(nearError, std::abs(depth.at<float>(v, u) - 1.0));
        for (int u = 660; u < 900; ++u) farError = std::max(farError, std::abs(depth.at<float>(v, u) - 2.0));
    }
    EXPECT_LT(nearError, 1e-3);
    EXPECT_LT(farError, 1e-3);
    EXPECT_NEAR(depth.at<float>(512, 645), 1.0, 1e-3);
    EXPECT_NEAR(depth.at<float>(20, 20), 5.0, 1e-5);
    double minAway = 0, maxAway = 0;
    cv::minMaxLoc(colorizer.sources()[1].depth, &minAway, &maxAway);
    EXPECT_NEAR(minAway, 5.0, 1e-5) << "a source looking away sees the far distance everywhere";
    EXPECT_NEAR(maxAway, 5.0, 1e-5);

    // The colour image: the recorded colour, full weight well inside, none beyond the border.
    const cv::Mat& image = colorizer.sources()[0].image;
    ASSERT_EQ(image.type(), CV_8UC4);
    EXPECT_EQ(image.at<cv::Vec4b>(512, 640), cv::Vec4b(40, 80, 120, 255));
    EXPECT_EQ(image.at<cv::Vec4b>(512, 0)[3], 0);
    EXPECT_EQ(image.at<cv::Vec4b>(512, 100)[3], 127) << "100 pixels from the border: 100 * 0.005 * 255";

    // A point of the far plane 5 pixels beside the edge counts as hidden, one 20 pixels beside it is seen.
    const std::vector<Vec3d<double>> probe = {seenAt(645, 512, 2.0), seenAt(660, 512, 2.0)};
    const std::vector<Colorizer::PointColor> colours =
        Colorizer::computePointColors(probe, colorizer.sources(), 0.03, colorizer.newCameraMatrix());
    ASSERT_EQ(colours.size(), 1u);
    EXPECT_EQ(colours[0].index, 1);
}

TEST_F(ColorizerFixture, ARunColoursWhatTheSourcesSeeAndKeepsTheRest)
{
    // The sequence stands turned by -90 degrees about x and shifted in the
    // model; its frames and sources live in its own coordinates.
    Vek_1_1::Mat4d<double> sequencePose = Vek_1_1::Mat4d<double>::identity();
    sequencePose(1, 1) = sequencePose(2, 2) = 0.0;
    sequencePose(1, 2) = 1.0;
    sequencePose(2, 1) = -1.0;
    sequencePose(2, 3) = 0.25;
    sequence->setTrafoOut(sequencePose);
    addFrame(Pose{}, colourImage({40, 80, 120}), planeSeen(1.0, 440, 840, 312, 712));
    // A scan outside the sequence, shifted one metre along x in its folder: its
    // points reach the sequence's coordinates through both transforms.
    Vek_1_1::Mat4d<double> shift = Vek_1_1::Mat4d<double>::identity();
    shift(0, 3) = 1.0;
    const Vek_1_1::Mat4d<double> sequenceToScan = shift.affineInverse() * sequencePose;
    std::vector<cv::Vec3d> local;
    for (const Vec3d<double>& p : {seenAt(640, 512, 1.0),    // on the plane: coloured
                                   seenAt(700, 500, 1.5),    // behind it: hidden
                                   seenAt(2000, 500, 1.0)})  // outside every image
        local.push_back(cvOf(sequenceToScan.transform(p)));
    SmartPtr<Tam::PtSetObject> scan = render_test::scanObject(
        3, 1, [&](int r, int) { return local[static_cast<std::size_t>(r)]; }, [](int, int) { return cv::Vec3b(7, 8, 9); });
    scan->setTrafoOut(shift);
    folder->addChild(scan, Tam::ChildFlag::Quiet);
    std::vector<Tam::ScanPoint> before = records(*scan);
    before[0].flags |= 0x80;  // a flag bit of the host's own that must survive
    scan->getScanDataInterf()->writePoint(0, 0, before[0]);
    scan->getPointSet()->setModified(false);

    ColorizerSingleSequenceSource colorizer(sequence);
    colorizer.runColorizePts(scan->getScanDataInterf());
    const std::vector<Tam::ScanPoint> after = records(*scan);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(std::make_tuple(after[0].r, after[0].g, after[0].b), std::make_tuple(120, 80, 40)) << "blue-green-red to red-green-blue";
    EXPECT_EQ(after[0].flags, before[0].flags);
    EXPECT_EQ(std::memcmp(&after[0], &before[0], 14), 0) << "position and normal stay bit for bit";
    for (int i : {1, 2}) EXPECT_EQ(std::memcmp(&after[i], &before[i], sizeof(Tam::ScanPoint)), 0) << "point " << i;
    EXPECT_TRUE(scan->getPointSet()->isModified());
    EXPECT_TRUE(colorizer.sources().empty()) << "the sources go when the run ends";
}

TEST_F(ColorizerFixture, FailuresColourNothingAndKeepNoSources)
{
    struct Case {
        const char* name;
        std::function<void(ColorizerFixture&)> setUp;
        const wchar_t* message;
    };
    const Case cases[] = {
        {"a sequence without frames", [](ColorizerFixture&) {}, L" cannot prepare color sources"},
        {"no colour camera",
         [](ColorizerFixture& f) {
             f.addFrame(Pose{}, colourImage({1, 2, 3}), planeSeen(1.0, 600, 700, 500, 520));
             f.sequence->cameraSensor({});
         },
         L"cannot access cameraSensor"},
        {"a frame without image and no recording",
         [](ColorizerFixture& f) { f.addFrame(Pose{}, cv::Mat(), planeSeen(1.0, 600, 700, 500, 520)); },
         L" cannot load image data"},
        {"a sequence outside the model",
         [](ColorizerFixture& f) {
             f.addFrame(Pose{}, colourImage({1, 2, 3}), planeSeen(1.0, 600, 700, 500, 520));
             f.folder->rmChild(f.sequence.get(), Tam::ChildFlag::KeepObject);
         },
         L" cannot prepare color sources"},
        {"a stop requested",
         [](ColorizerFixture& f) {
             f.addFrame(Pose{}, colourImage({1, 2, 3}), planeSeen(1.0, 600, 700, 500, 520));
             setProgressStatus(ProgressStatus::UserStop);
         },
         L" cannot prepare color sources"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.setUp(*this);
        SmartPtr<Tam::PtSetObject> scan = render_test::scanObject(
            1, 1, [](int, int) { return cvOf(seenAt(640, 510, 1.0)); }, [](int, int) { return cv::Vec3b(7, 8, 9); });
        ColorizerSingleSequenceSource colorizer(sequence);
        colorizer.runColorizePts(scan->getScanDataInterf());
        setProgressStatus(ProgressStatus::Continue);
        EXPECT_EQ(records(*scan)[0].r, 7);
        EXPECT_TRUE(colorizer.sources().empty());
        EXPECT_GE(logged(c.message), 1);
        EXPECT_EQ(Tam::CanvasViewer::openOffscreenViews(), 0) << "the offscreen view is closed again";
    }
}

TEST_F(ColorizerFixture, AWorkerThreadHandsTheViewToTheUserInterfaceThread)
{
    addFrame(Pose{}, colourImage({40, 80, 120}), planeSeen(1.0, 540, 740, 412, 612));
    SmartPtr<Tam::PtSetObject> scan = render_test::scanObject(
        1, 1, [](int, int) { return cvOf(seenAt(640, 512, 1.0)); }, [](int, int) { return cv::Vec3b(7, 8, 9); });
    ColorizerSingleSequenceSource colorizer(sequence);
    // This thread is the user-interface thread: it runs what the worker queues.
    ui_test::runOnWorkerServingUi([&] { colorizer.runColorizePts(scan->getScanDataInterf()); });
    EXPECT_EQ(records(*scan)[0].r, 120);
    EXPECT_EQ(logged(L"Adding Functor"), 2) << "one hand-off opens the view, one closes it";
    EXPECT_EQ(Tam::CanvasViewer::openOffscreenViews(), 0);
}
