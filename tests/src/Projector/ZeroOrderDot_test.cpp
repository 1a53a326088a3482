// The pieces of the dot-movement loop: beams near the pattern's centre,
// their pairing by the index sum, the mean of the pairs' dots and the
// frame-rate cap on a simulated tick count.
#include <gtest/gtest.h>

#include "src/Projector/FrameRateCap.h"
#include "src/Projector/ZeroOrderDot.h"

#include <cmath>

using namespace Kyr::Projector;

namespace {

// A beam table of 11665 rows, every beam far out except the ones given.
cv::Mat beamTable(const std::vector<std::pair<int, cv::Point2d>>& near)
{
    cv::Mat t(11665, 4, CV_64F, cv::Scalar(0));
    for (int r = 0; r < t.rows; ++r) {
        t.at<double>(r, 1) = 1000.0;
        t.at<double>(r, 3) = 1000.0;
    }
    for (const auto& [row, at] : near) {
        t.at<double>(row, 1) = at.x;
        t.at<double>(row, 2) = at.y;
    }
    return t;
}

} // namespace

TEST(ZeroOrderDot, NearCentreBeamsLieStrictlyInside200Pixels)
{
    const cv::Mat beams = beamTable({{5800, {10, 20}}, {5864, {-10, -20}}, {100, {200, 0}}, {101, {0, -199.99}},
                                     {102, {120, 160}}}); // 102: exactly 200 away
    //                        point: 0     1    2    3    4    5   6
    const std::vector<int> beamOfPoint{5800, 100, 101, 102, 7, -1, 11665};
    const std::vector<PointBeam> near = nearCentrePoints(beamOfPoint, beams);
    ASSERT_EQ(near.size(), 2u);
    EXPECT_EQ(near[0].point, 0);
    EXPECT_EQ(near[0].beam, 5800);
    EXPECT_EQ(near[1].point, 2);
    EXPECT_EQ(near[1].beam, 101);
    EXPECT_TRUE(nearCentrePoints(beamOfPoint, cv::Mat()).empty());
}

TEST(ZeroOrderDot, BeamsPairByTheirIndexSum)
{
    // 5800 + 5864 = 11664 pairs; 5800 + 5863 does not; the centre 5832 pairs with itself only
    // when seen twice; a beam seen twice pairs each time.
    const std::vector<PointBeam> near{{0, 5800}, {1, 5863}, {2, 5832}, {3, 5864}, {4, 5832}, {5, 5800}};
    EXPECT_EQ(symmetricPoints(near), (std::vector<int>{0, 3, 2, 4, 3, 5}));
    EXPECT_TRUE(symmetricPoints({{0, 5800}, {1, 5863}}).empty());
    EXPECT_TRUE(symmetricPoints({}).empty());
}

TEST(ZeroOrderDot, PositionIsTheMeanOfThePairsDots)
{
    const std::vector<cv::Point2f> ideal0{{1, 2}, {3, 6}, {100, 100}}, ideal1{{-1, 0}, {-3, 4}};
    const std::vector<DotPair> dots{{0, 1}, {1, 0}, {2, 5}}; // point 2's IR1 dot does not exist
    const cv::Vec4d p = zeroOrderPosition({0, 1, 2}, dots, ideal0, ideal1);
    EXPECT_DOUBLE_EQ(p[0], 2.0);
    EXPECT_DOUBLE_EQ(p[1], 4.0);
    EXPECT_DOUBLE_EQ(p[2], -2.0);
    EXPECT_DOUBLE_EQ(p[3], 2.0);
    const cv::Vec4d none = zeroOrderPosition({}, dots, ideal0, ideal1);
    for (int c = 0; c < 4; ++c)
        EXPECT_TRUE(std::isnan(none[c])) << "no pair: 0 / 0";
}

TEST(FrameRateCap, HoldsAFrameUntilItsPeriodHasPassed)
{
    std::uint64_t now = 1000;
    int slept = 0;
    FrameRateCap cap([&] { return now; }, [&](int ms) { now += static_cast<std::uint64_t>(ms); ++slept; });
    // 5 frames a second: at least 200 ms after the previous stamp (the start).
    now += 50;
    cap.next(5.0);
    EXPECT_GE(now, 1200u);
    EXPECT_LT(now, 1210u);
    EXPECT_GT(slept, 0);
    // No cap for 0 or less: no wait.
    for (const double fps : {0.0, -3.0}) {
        const std::uint64_t before = now;
        const int sleeps = slept;
        cap.next(fps);
        EXPECT_EQ(now, before);
        EXPECT_EQ(slept, sleeps);
    }
    // Capped frames follow each other at the period, whatever the loop's own pace.
    for (int k = 0; k < 3; ++k) {
        const std::uint64_t before = now;
        now += 30;
        cap.next(10.0);
        EXPECT_GE(now - before, 100u);
        EXPECT_LT(now - before, 110u);
    }
}
