// The colour work: the unweighted smoothing with its oversaturation and
// sparse rules, the distance-weighted smoothing, refused radii, frames
// compared in one coordinate system, the frame test colours and the
// exposure compensation of one colour.
#include "tests/support/FrameScanFixture.h"

#include "src/ScanPoints/ColorSmoothing.h"

using namespace Tamv6m2p4i30t0;
using namespace scanpoints_test;

namespace {

constexpr std::uint32_t kSparse = 0x400;

// A point at `centre`, then `far` filler points well outside any radius, so
// that a run has at least ten points.
std::vector<cv::Vec3d> withFillers(std::vector<cv::Vec3d> points)
{
    for (int i = 0; i < 10; ++i) points.push_back({1.0 + 0.1 * i, 0, 1});
    return points;
}

std::vector<cv::Vec3b> withFillerColours(std::vector<cv::Vec3b> colours)
{
    for (int i = 0; i < 10; ++i) colours.push_back({10, 20, 30});
    return colours;
}

using ColorSmoothingTest = FrameScanTest;

} // namespace

TEST_F(ColorSmoothingTest, LonePointsKeepTheirColourUpToTruncation)
{
    // Each point alone within the radius: c / 255 * 255 truncated, which
    // lowers some values by one.
    const std::vector<cv::Vec3b> in{{33, 66, 0}, {255, 128, 1}, {250, 251, 99}};
    std::vector<cv::Vec3d> at;
    for (int i = 0; i < 3; ++i) at.push_back({0.1 * i, 0, 1});
    const std::vector<cv::Vec3b> expected{{32, 65, 0}, {255, 128, 1}, {250, 251, 99}};
    for (const bool weighted : {false, true}) {
        SetUp();
        const SmartPtr<Frame> f =
            addFrame(1, worldToCamera({0, 0, 0}), withFillers(at), kSparse, withFillerColours(in));
        const ColorSmoothing::Result r =
            weighted ? ColorSmoothing().doSmoothColor(sequence, 0.002) : ColorSmoothing().doSmooth3d(sequence, 0.0015);
        EXPECT_EQ(r.written, 13);
        const std::vector<cv::Vec3b> out = colours(*f);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], expected[i]) << (weighted ? "weighted " : "") << i;
    }
}

TEST_F(ColorSmoothingTest, UnweightedMeanLeavesOversaturatedNeighboursOut)
{
    struct Case {
        cv::Vec3b a, b;
        cv::Vec3b expectA;
    } cases[] = {
        {{100, 100, 100}, {200, 0, 50}, {150, 50, 75}},    // plain mean
        {{100, 100, 100}, {251, 0, 50}, {100, 100, 100}},  // b has a channel above 250: left out
        {{252, 10, 10}, {251, 0, 50}, {252, 10, 10}},      // all oversaturated: own colour
        {{100, 100, 100}, {250, 0, 50}, {175, 50, 75}},    // 250 still counts
    };
    for (const Case& c : cases) {
        SetUp();
        const SmartPtr<Frame> f = addFrame(1, worldToCamera({0, 0, 0}), withFillers({{0, 0, 1}, {0.001, 0, 1}}),
                                           kSparse, withFillerColours({c.a, c.b}));
        ColorSmoothing().doSmooth3d(sequence, 0.0015);
        const cv::Vec3b got = colours(*f)[0];
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(got[ch], c.expectA[ch], 1) << c.a << " " << c.b;
    }
}

TEST_F(ColorSmoothingTest, UnweightedMeanUsesTheHundredNearest)
{
    // 100 points near the centre in one colour, 50 farther ones (still within
    // the radius) in another: only the near colour enters the mean.
    std::vector<cv::Vec3d> at{{0, 0, 1}};
    std::vector<cv::Vec3b> in{{100, 100, 100}};
    for (int i = 0; i < 99; ++i) {
        const double a = 0.0635 * i;
        at.push_back({0.0003 * std::cos(a), 0.0003 * std::sin(a), 1 + 0.00001 * i});
        in.push_back({100, 100, 100});
    }
    for (int i = 0; i < 50; ++i) {
        const double a = 0.125 * i;
        at.push_back({0.0012 * std::cos(a), 0.0012 * std::sin(a), 1});
        in.push_back({0, 0, 0});
    }
    const SmartPtr<Frame> f = addFrame(1, worldToCamera({0, 0, 0}), at, kSparse, in);
    ColorSmoothing().doSmooth3d(sequence, 0.0015);
    EXPECT_NEAR(colours(*f)[0][0], 100, 1);
}

TEST_F(ColorSmoothingTest, NegativeRadiusMarksSparsePoints)
{
    // Five points together (each has 5 neighbours, itself included) and a
    // lone one: with -0.0015 only the lone one turns (1, 0, 0).
    std::vector<cv::Vec3d> at;
    for (int i = 0; i < 5; ++i) at.push_back({0.0002 * i, 0, 1});
    at.push_back({0.5, 0, 1});
    std::vector<cv::Vec3b> in(6, cv::Vec3b(90, 90, 90));
    const SmartPtr<Frame> f = addFrame(1, worldToCamera({0, 0, 0}), withFillers(at), kSparse, withFillerColours(in));
    ColorSmoothing().doSmooth3d(sequence, -0.0015);
    const std::vector<cv::Vec3b> out = colours(*f);
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(out[i][0], 90, 1) << i;
    EXPECT_EQ(out[5], cv::Vec3b(1, 0, 0));
}

TEST_F(ColorSmoothingTest, WeightsFallWithDistance)
{
    // Neighbour at half the radius: weight 0.25; at the radius: weight 0.
    struct Case {
        double distance;  // in units of the radius
        double expectA;
    } cases[] = {{0.5, 200.0 / 1.25}, {0.999, 200.0}, {0.0, 100.0}};
    const double r = 0.002;
    for (const Case& c : cases) {
        SetUp();
        const SmartPtr<Frame> f =
            addFrame(1, worldToCamera({0, 0, 0}), withFillers({{0, 0, 1}, {c.distance * r, 0, 1}}), kDense,
                     withFillerColours({{200, 200, 200}, {0, 0, 0}}));
        ColorSmoothing().doSmoothColor(sequence, r);
        EXPECT_NEAR(colours(*f)[0][0], c.expectA, 1.0) << c.distance;
    }
}

TEST_F(ColorSmoothingTest, RadiiThatCannotSmoothAreRefused)
{
    struct Case {
        double radius;
        bool weighted;
    } cases[] = {{0.0, true}, {-0.002, true}, {0.0, false}};
    for (const Case& c : cases) {
        SetUp();
        const SmartPtr<Frame> f = addFrame(1, worldToCamera({0, 0, 0}), withFillers({{0, 0, 1}, {0.0005, 0, 1}}),
                                           kSparse, withFillerColours({{33, 0, 0}, {200, 0, 0}}));
        const ColorSmoothing::Result r = c.weighted ? ColorSmoothing().doSmoothColor(sequence, c.radius)
                                                    : ColorSmoothing().doSmooth3d(sequence, c.radius);
        EXPECT_TRUE(r.refused) << c.radius;
        EXPECT_EQ(colours(*f)[0], cv::Vec3b(33, 0, 0));
    }
}

TEST_F(ColorSmoothingTest, FramesAreSmoothedTogetherInSequenceCoordinates)
{
    // Two frames at different poses see the same spot: each point takes the
    // mean of both colours, and each frame gets its own rows back, also
    // when a frame without scan bits sits between them.
    const SmartPtr<Frame> a = addFrame(1, worldToCamera({0, 0, 0}), withFillers({{0.1, 0.1, 1.0}}), kSparse,
                                       withFillerColours({{200, 0, 0}}));
    addFrame(2, worldToCamera({0, 0, 0}), {{0.1, 0.1, 1.0}}, 0x1, {{0, 0, 0}});
    const SmartPtr<Frame> b = addFrame(3, worldToCamera({0.4, -0.2, 0.1}, 0.5), {{0.1, 0.1, 1.0003}}, kSparse,
                                       {{100, 50, 0}});
    ColorSmoothing().doSmooth3d(sequence, 0.0015);
    EXPECT_NEAR(colours(*a)[0][0], 150, 1);
    EXPECT_NEAR(colours(*a)[0][1], 25, 1);
    EXPECT_NEAR(colours(*b)[0][0], 150, 1);
    EXPECT_EQ(colours(*a)[1], cv::Vec3b(10, 20, 30));
}

TEST_F(ColorSmoothingTest, TooFewPointsOrAStopChangeNothing)
{
    const SmartPtr<Frame> few = addFrame(1, worldToCamera({0, 0, 0}), {{0, 0, 1}, {0.0005, 0, 1}}, kSparse,
                                         {{200, 0, 0}, {0, 0, 0}});
    EXPECT_EQ(ColorSmoothing().doSmooth3d(sequence, 0.0015).written, 0);
    EXPECT_EQ(colours(*few)[0], cv::Vec3b(200, 0, 0));

    SetUp();
    const SmartPtr<Frame> f = addFrame(1, worldToCamera({0, 0, 0}), withFillers({{0, 0, 1}, {0.0005, 0, 1}}),
                                       kSparse, withFillerColours({{200, 0, 0}, {0, 0, 0}}));
    setProgressStatus(1);
    const ColorSmoothing::Result r = ColorSmoothing().doSmoothColor(sequence, 0.002);
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(colours(*f)[0], cv::Vec3b(200, 0, 0));
}

TEST_F(ColorSmoothingTest, TestFramesRunFromBlueToRed)
{
    std::vector<SmartPtr<Frame>> frames;
    for (std::uint32_t i = 1; i <= 5; ++i)
        frames.push_back(addFrame(i, worldToCamera({0, 0, 0}), {{0, 0, 1}, {0, 1, 1}}, i == 3 ? kDense : kSparse));
    ColorSmoothing().doTestFrames(sequence);
    const cv::Vec3b expected[] = {{0, 0, 255}, {63, 0, 192}, {0, 0, 0}, {127, 0, 128}, {191, 0, 64}};
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (i == 2) continue;  // not a sparse-scan frame: its numbering colours stay
        for (const cv::Vec3b& c : colours(*frames[i])) EXPECT_EQ(c, expected[i]) << i;
    }
    EXPECT_EQ(colours(*frames[2])[1], cv::Vec3b(1, 0, 0));
}

TEST(ExposureCompensation, ColoursComeToTheShortestExposure)
{
    struct Case {
        cv::Vec3b in;
        double exposure, minExposure, gamma;
        bool oversatToWhite;
        cv::Vec3b out;
    } cases[] = {
        {{200, 100, 0}, 20, 10, 1, false, {100, 50, 0}},      // twice as long: halved
        {{200, 100, 0}, 10, 10, 1, false, {200, 100, 0}},     // the shortest exposure keeps its colour
        {{249, 250, 3}, 10, 10, 1, false, {255, 255, 255}},   // one channel reaching 250 whitens all three
        {{250, 10, 3}, 10, 10, 1, false, {255, 255, 255}},
        {{251, 10, 3}, 20, 10, 1, true, {255, 255, 255}},     // oversaturated input turns white first
        {{251, 240, 4}, 20, 10, 1, false, {125, 120, 2}},     // without the switch 251 is only halved
        {{64, 0, 100}, 10, 10, 2, false, {128, 0, 160}},      // gamma 2: (64/255)^0.5 * 255 = 127.75
        {{200, 100, 0}, 0.008, 0.001, 1, false, {200, 100, 0}},  // too short to compensate
    };
    for (const Case& c : cases) {
        cv::Vec3b v = c.in;
        ColorSmoothing::compensateExposure(v.val, c.exposure, c.minExposure, {c.gamma, c.oversatToWhite});
        EXPECT_EQ(v, c.out) << c.in << " at " << c.exposure;
    }
}
