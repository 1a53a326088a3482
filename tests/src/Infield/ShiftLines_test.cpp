// The shift optimisation's line geometry on hand-made lines with known
// answers: least-squares lines, the crossing point of frame lines, the
// distance filter and the refused inputs.
#include "src/Infield/ShiftLines.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace KyrInfield;
using Vec2 = Vek_1_1::SVec2d<double>;

// The line b = m a + c through three points of it.
ShiftLine lineOf(double m, double c, double distance = 0.3)
{
    return fitShiftLine({{-1e-3, c - m * 1e-3, distance}, {0.0, c, distance}, {1e-3, c + m * 1e-3, distance}}, 0.05);
}

} // namespace

TEST(ShiftLines, LeastSquaresLines)
{
    const ShiftLine exact = lineOf(2.0, 0.004);
    EXPECT_NEAR(exact.point.x, 0.0, 0.0);
    EXPECT_NEAR(exact.point.y, 0.004, 1e-15);
    EXPECT_NEAR(exact.direction.x, 1.0 / std::sqrt(5.0), 1e-15);
    EXPECT_NEAR(exact.direction.y, 2.0 / std::sqrt(5.0), 1e-15);
    EXPECT_NEAR(exact.error, 0.0, 1e-30) << "points on one line";
    EXPECT_DOUBLE_EQ(exact.weight, 20.0);

    // Points 1e-4 above and below b = 0: the line b = 0, squared
    // perpendicular distances 1e-8 each.
    const ShiftLine noisy = fitShiftLine({{-1.5, 1e-4, 0.25}, {-0.5, -1e-4, 0.3}, {0.5, -1e-4, 0.35}, {1.5, 1e-4, 0.4}}, 1.0);
    EXPECT_NEAR(noisy.direction.y, 0.0, 1e-15);
    EXPECT_NEAR(noisy.point.y, 0.0, 1e-15);
    EXPECT_NEAR(noisy.error, 1e-8, 1e-10);
    EXPECT_EQ(noisy.distance, 0.25) << "the first point's distance";

    // One point: the minimum-norm line through it, error 0.
    const ShiftLine single = fitShiftLine({{2.0, 1.0, 0.3}}, 0.05);
    EXPECT_NEAR(single.point.y + 2.0 * single.direction.y / single.direction.x, 1.0, 1e-12);
    EXPECT_NEAR(single.error, 0.0, 1e-24);

    EXPECT_THROW(fitShiftLine({}, 0.05), std::invalid_argument);
    for (double rms : {0.0, -0.1, std::nan("")}) EXPECT_THROW(fitShiftLine({{0, 0, 0.3}}, rms), std::invalid_argument) << rms;
}

TEST(ShiftLines, CentreOfCrossingLines)
{
    // b = 2 a + 0.004 and b = -3 a - 0.001 cross at a = -0.001, b = 0.002.
    const std::vector<ShiftLine> two{lineOf(2.0, 0.004), lineOf(-3.0, -0.001)};
    const Vec2 x = findLinesCentre(two, {0.0, 0.0});
    EXPECT_NEAR(x.x, -0.001, 1e-9);
    EXPECT_NEAR(x.y, 0.002, 1e-9);
    EXPECT_NEAR(lineDistance(lineOf(1.0, 0.0), {0.0, 0.0}), 0.0, 1e-18) << "a line through the origin";
    EXPECT_NEAR(lineDistance(lineOf(0.0, 0.5), {0.0, 0.0}), 0.5, 1e-15);

    // Nine lines through (0.0003, -0.002) and a tenth far off: the search over
    // all lands between them, the filter drops the far one, the second search
    // finds the common point.
    const Vec2 common(0.0003, -0.002);
    std::vector<ShiftLine> lines;
    for (double m : {-4.0, -3.0, -2.0, -1.0, 0.5, 1.5, 3.0, 4.0, 5.0}) lines.push_back(lineOf(m, common.y - m * common.x));
    lines.push_back(lineOf(0.0, 0.01));
    const Vec2 x1 = findLinesCentre(lines, {0.0, 0.0});
    EXPECT_GT(std::hypot(x1.x - common.x, x1.y - common.y), 1e-4);
    const std::vector<ShiftLine> kept = filterPointsByLineDistance(lines, x1);
    ASSERT_EQ(kept.size(), 9u);
    EXPECT_NEAR(kept.back().point.y, lines[8].point.y, 0.0) << "order is kept";
    const Vec2 x2 = findLinesCentre(kept, x1);
    EXPECT_NEAR(x2.x, common.x, 1e-9);
    EXPECT_NEAR(x2.y, common.y, 1e-9);

    EXPECT_EQ(findLinesCentre({lines.front()}, {1.0, 2.0}), Vec2(1.0, 2.0)) << "one line leaves the start";
    EXPECT_TRUE(filterPointsByLineDistance({}, {0.0, 0.0}).empty());
    EXPECT_EQ(filterPointsByLineDistance({lines.front()}, {1.0, 2.0}).size(), 1u) << "one line is kept: nothing stands out";
    EXPECT_EQ(filterPointsByLineDistance({lines[0], lines[1], lines[2]}, common).size(), 3u) << "a perfect fit keeps every line";
}
