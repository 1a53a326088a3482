/*
 * Checks a timer against a clock the test moves by hand, and the rotation that turns one direction
 * onto another, including the parallel cases where the cross product gives no axis.
 */
#include "src/LiveLoop/RotationFromTo.h"
#include "src/LiveLoop/SmoothedTimer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

TEST(SmoothedTimer, StopsMeasureFromTheSameStart)
{
    std::uint64_t now = 5000;
    // The clock is read through a reference to now, in milliseconds, while stop() answers in
    // seconds.
    SmoothedTimer timer([&] { return now; });
    EXPECT_EQ(timer.start(), 5000u);
    now += 250;
    EXPECT_DOUBLE_EQ(timer.stop(), 0.25);
    now += 750;
    // stop() does not restart the timer: 250 + 750 ms gives 1.0, not 0.75.
    EXPECT_DOUBLE_EQ(timer.stop(), 1.0) << "a run timer gives the elapsed time";
    EXPECT_EQ(timer.size(), 2u);
    EXPECT_DOUBLE_EQ(timer.max(), 1.0);
}

namespace {

// R * v for the 3 x 3 block.
std::array<double, 3> apply(const Vek_1_1::Mat4d<double>& m, const double v[3])
{
    std::array<double, 3> r{};
    for (int row = 0; row < 3; ++row) r[row] = m(row, 0) * v[0] + m(row, 1) * v[1] + m(row, 2) * v[2];
    return r;
}

} // namespace

TEST(RotationFromTo, TheBlockTurnsTheSecondVectorOntoTheFirst)
{
    const double z[3] = {0, 0, 1};
    const struct {
        double a[3];
        double angle;
    } cases[] = {
        {{1, 0, 0}, std::numbers::pi / 2},
        {{0, std::sqrt(0.5), std::sqrt(0.5)}, std::numbers::pi / 4},
        {{0, 0.6, -0.8}, std::numbers::pi - std::asin(0.6)}, // obtuse: the arc sine branch
        {{0.6, 0, 0.8}, std::acos(0.8)},
    };
    for (const auto& c : cases) {
        Vek_1_1::Mat4d<double> m = Vek_1_1::Mat4d<double>::identity();
        // A planted translation, to show that the call clears it.
        m(0, 3) = 7.0;
        EXPECT_NEAR(rotationFromTo(c.a, z, m), c.angle, 1e-12);
        const auto turned = apply(m, z);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(turned[i], c.a[i], 1e-12);
        EXPECT_EQ(m(0, 3), 0.0) << "the translation becomes zero";
    }
}

TEST(RotationFromTo, ParallelVectors)
{
    const double z[3] = {0, 0, 1};
    Vek_1_1::Mat4d<double> m;
    // A filler that is neither 0 nor 1 shows which entries the call writes.
    for (int i = 0; i < 16; ++i) m[i] = 3.0;
    EXPECT_EQ(rotationFromTo(z, z, m), 0.0);
    EXPECT_EQ(m(0, 0), 1.0);
    EXPECT_EQ(m(0, 1), 0.0);
    EXPECT_EQ(m(0, 3), 3.0) << "the same direction leaves the translation";

    // Opposite vectors have no unique axis, so one must be chosen. The expected diagonal (1, -1,
    // -1) is the half turn about x, which takes z to -z.
    const double down[3] = {0, 0, -1};
    EXPECT_NEAR(rotationFromTo(down, z, m), std::numbers::pi, 1e-15);
    // Half turn about down x e with e = y (y wins the tie with x): the axis is x.
    EXPECT_NEAR(m(0, 0), 1.0, 1e-12);
    EXPECT_NEAR(m(1, 1), -1.0, 1e-12);
    EXPECT_NEAR(m(2, 2), -1.0, 1e-12);
}
