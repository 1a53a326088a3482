// The white balance's gain step and its measurement of the board's white
// area: the gain table, the white-area statistic on images whose white
// pixels are counted by construction, and the exposure area's corner rule.
#include <gtest/gtest.h>

#include "src/Projector/WhiteBalanceMeasurement.h"

#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>

using namespace Kyr::Projector;

TEST(WhiteBalanceGains, TableOfKnownSteps)
{
    struct Case {
        std::array<double, 3> measured;
        std::array<int, 3> current, expected;
    };
    const Case cases[] = {
        {{100, 200, 150}, {0, 0, 0}, {33, 0, 11}},
        {{150, 150, 150}, {50, 0, 20}, {50, 0, 20}},
        {{20, 200, 200}, {0, 0, 0}, {100, 0, 0}},    // factor 10 clamped to 3.96
        {{100, 100, 100}, {-1, 150, 0}, {0, 100, 0}},  // -1 counts as 0, 150 as 100 (factor 3.96)
        {{0, 100, 100}, {0, 0, 0}, {100, 0, 0}},      // no red response: infinite factor
        {{100, 200, 140}, {0, 0, 0}, {33, 0, 14}},    // the simulated camera's white paper
    };
    for (const Case& c : cases) {
        std::array<int, 3> g{-7, -7, -7};
        EXPECT_TRUE(computeRgbGains(c.measured[0], c.measured[1], c.measured[2], c.current[0], c.current[1], c.current[2],
                                    g[0], g[1], g[2]));
        EXPECT_EQ(g, c.expected) << c.measured[0] << " " << c.measured[1] << " " << c.measured[2];
    }
}

TEST(WhiteBalanceGains, FactorConversionsClampAndTruncate)
{
    EXPECT_EQ(factorToGain(3.96), 100);
    EXPECT_EQ(factorToGain(7.0), 100);
    EXPECT_EQ(factorToGain(0.5), 0);
    EXPECT_EQ(factorToGain(std::nan("")), 0);
    EXPECT_DOUBLE_EQ(gainToFactor(-3), 1.0);
    EXPECT_DOUBLE_EQ(gainToFactor(150), 3.96);
    struct RoundTrip {
        int gain, back;
    };
    for (const RoundTrip& r : {RoundTrip{0, 0}, {1, 1}, {2, 1}, {98, 97}, {100, 100}})
        EXPECT_EQ(factorToGain(gainToFactor(r.gain)), r.back) << r.gain;
}

namespace {

// A dark board (grey 40) of 400 x 300 px with one bright patch of the given
// size: the erosion takes 3 px off every side of it.
struct BoardImage {
    cv::Mat image = cv::Mat(480, 640, CV_8UC3, cv::Scalar(40, 40, 40));
    std::vector<cv::Point> polygon{{100, 80}, {500, 80}, {500, 380}, {100, 380}};
    BoardImage(cv::Size patch, cv::Vec3b colour = {150, 160, 170})
    {
        image(cv::Rect(cv::Point(150, 120), patch)).setTo(cv::Scalar(colour[0], colour[1], colour[2]));
    }
};

int redPixels(const cv::Mat& image)
{
    cv::Mat mask;
    cv::inRange(image, cv::Scalar(30, 30, 220), cv::Scalar(30, 30, 220), mask);
    return cv::countNonZero(mask);
}

} // namespace

// 1000 good pixels are not enough, 1001 are: only then the red outline.
TEST(WhiteBalanceArea, MoreThanThousandGoodPixelsMakeAMeasurement)
{
    BoardImage thousand(cv::Size(31, 46)); // 25 x 40 after the erosion
    WhiteArea area;
    EXPECT_FALSE(measureBoardPolygon(thousand.image, thousand.polygon, area));
    EXPECT_EQ(area.goodPixels, 1000);
    EXPECT_EQ(redPixels(thousand.image), 0);

    BoardImage more(cv::Size(13, 149)); // 7 x 143 = 1001
    EXPECT_TRUE(measureBoardPolygon(more.image, more.polygon, area));
    EXPECT_EQ(area.goodPixels, 1001);
    EXPECT_GT(redPixels(more.image), 1000);
    EXPECT_DOUBLE_EQ(area.red, 170);
    EXPECT_DOUBLE_EQ(area.green, 160);
    EXPECT_DOUBLE_EQ(area.blue, 150);
}

// Saturated pixels (any channel at 230) and pixels outside the board never count.
TEST(WhiteBalanceArea, SaturatedAndOutsidePixelsAreLeftOut)
{
    BoardImage board(cv::Size(56, 56)); // 50 x 50 inside
    board.image(cv::Rect(150 + 3, 120 + 3, 50, 10)).setTo(cv::Scalar(200, 200, 230)); // 500 px with red 230
    board.image(cv::Rect(560, 400, 60, 60)).setTo(cv::Scalar(200, 200, 200));       // bright, off the board
    const WhiteArea area = measureWhiteArea(board.image, board.polygon);
    EXPECT_EQ(area.goodPixels, 2000);
    EXPECT_DOUBLE_EQ(area.red, 170);

    const WhiteArea none = measureWhiteArea(board.image, {});
    EXPECT_EQ(none.goodPixels, 0);
    EXPECT_EQ(none.red, 0.0);
}

TEST(WhiteBalanceArea, ExposureAreaFromTheCornerNearestTheOrigin)
{
    const cv::Size image(640, 480);
    // The later of two corners at the same distance wins: (30, 40) and (40, 30) are both 50 away.
    const auto later = exposureArea({{30, 40}, {600, 60}, {620, 470}, {40, 30}}, image);
    ASSERT_TRUE(later);
    EXPECT_EQ(*later, cv::Rect(40, 30, 560, 30)); // to (600, 60), two places on
    // A corner left of and above the image starts the area at 0; the far corner is clipped.
    const auto clipped = exposureArea({{-20, -10}, {700, 0}, {700, 500}, {0, 500}}, image);
    ASSERT_TRUE(clipped);
    EXPECT_EQ(*clipped, cv::Rect(0, 0, 639, 479));
    EXPECT_FALSE(exposureArea({}, image));
}
