// Pieces of the test loops with known answers: the error colour scale, the
// laser power clamp and sweep, the rows of the double-mode table and the
// drift statistics of the test scene's spheres and plane.
#include <gtest/gtest.h>

#include "src/Base/PluginServices.h"
#include "src/Projector/DoubleModeLoop.h"
#include "src/Projector/DriftStatistics.h"
#include "src/Projector/SetupLoops.h"
#include "src/Projector/TestLoopPass.h"

#include <cmath>

using namespace Kyr::Projector;
using Vek_1_1::String;

// The loops post these by id: a missing entry would post nothing at all.
TEST(TestLoopPieces, StatusTextsComeFromTheStringTable)
{
    const struct {
        unsigned id;
        const wchar_t* text; // formatted with 3 and 20
    } cases[] = {
        {kTestLoopText, L"Test loop..."},
        {53173, L"3 of 20 measurements taken.\nPlease point the device at the calibration plate."},
        {53174, L"White balancing successful. Press Orvandine button to stop live view."},
        {53175, L"Manual white balancing was aborted."},
    };
    for (const auto& c : cases) {
        const String format = String::loadFromResource(c.id, &PluginServices::resourceModule());
        EXPECT_EQ(String::format(format.c_str(), 3, 20), String(c.text)) << c.id;
    }
}

TEST(TestLoopPieces, ValueToColourTable)
{
    struct Case {
        float v;
        cv::Vec3b bgr;
    };
    const Case cases[] = {{1.0f, {0, 0, 255}},    {0.0f, {0, 255, 0}},  {-1.0f, {255, 0, 0}},
                          {0.25f, {0, 255, 128}}, {-0.75f, {255, 128, 0}}, {1.5f, {0, 0, 255}},
                          {-1.5f, {255, 0, 0}},   {std::nanf(""), {255, 0, 0}}};
    for (const Case& c : cases)
        EXPECT_EQ(valueToColor(c.v), c.bgr) << c.v;
}

// Every power the loops write lies within the limits potentiometer's range
// and 0..255, at both ends.
TEST(TestLoopPieces, LaserPowerIsClampedToTheLimits)
{
    const LaserPowerLimits limits{40, 200, true};
    struct Case {
        int asked, written;
    };
    for (const Case& c : {Case{39, 40}, {40, 40}, {41, 41}, {199, 199}, {200, 200}, {201, 200}, {-5, 40}, {300, 200}})
        EXPECT_EQ(clampLaserPower(c.asked, limits), c.written) << c.asked;
    const LaserPowerLimits unknown;
    EXPECT_EQ(clampLaserPower(300, unknown), 255);
    EXPECT_EQ(clampLaserPower(-1, unknown), 0);
}

namespace {
// Runs the sweep one step per 6 s until it ends; the powers it asked for.
std::vector<int> sweepFrom(int initial, LaserPowerLimits limits, PowerSweep::Outcome& last)
{
    PowerSweep sweep(initial, 0, limits);
    std::vector<int> powers;
    int p = initial;
    for (std::uint64_t t = 6000; t < 6000u * 1000u && !sweep.ended(); t += 6000) {
        const auto r = sweep.step(p, t, 5);
        last = r.outcome;
        if (r.outcome == PowerSweep::Outcome::Step || r.outcome == PowerSweep::Outcome::Finished) {
            p = r.power;
            powers.push_back(p);
        }
    }
    return powers;
}
} // namespace

TEST(TestLoopPieces, PowerSweepGoesDownToSixtyAndUpToTenAboveTheStart)
{
    PowerSweep::Outcome last{};
    const std::vector<int> powers = sweepFrom(100, {40, 200, true}, last);
    ASSERT_EQ(powers.size(), 40u + 50u);
    EXPECT_EQ(powers.front(), 99);
    EXPECT_EQ(powers[38], 61);
    EXPECT_EQ(powers[39], 60);
    EXPECT_EQ(powers[40], 61);
    EXPECT_EQ(powers.back(), 110);
    EXPECT_EQ(last, PowerSweep::Outcome::Finished);

    // From 50 (below the turn) the sweep runs into the lower limit and stops there once.
    const std::vector<int> low = sweepFrom(50, {40, 200, true}, last);
    EXPECT_EQ(low.back(), 40);
    EXPECT_EQ(last, PowerSweep::Outcome::OutOfRange);
    // Near the top of the range it stops at the upper limit, never asking for 256.
    const std::vector<int> high = sweepFrom(250, {40, 255, true}, last);
    EXPECT_EQ(*std::max_element(high.begin(), high.end()), 255);
    EXPECT_EQ(last, PowerSweep::Outcome::OutOfRange);
}

TEST(TestLoopPieces, SweepStepIsDueOnlyAfterItsDelay)
{
    PowerSweep sweep(100, 1000, {40, 200, true});
    EXPECT_EQ(sweep.step(100, 6000, 5).outcome, PowerSweep::Outcome::None); // exactly 5 s: not more
    EXPECT_EQ(sweep.step(100, 6001, 5).outcome, PowerSweep::Outcome::Step);
    EXPECT_EQ(sweep.step(99, 1000000, -1).outcome, PowerSweep::Outcome::None);
}

TEST(TestLoopPieces, TableRowsUseDecimalCommas)
{
    DoubleModeRow row;
    row.time = 12.5;
    row.dist = 0.6001;
    row.rms = 0.00025;
    row.laserPower = 180;
    row.tempUsb = 31.0625;
    row.tempLaser = 35.5;
    row.pointCount = 9876;
    row.doubleMode = 1;
    row.probability = 0.75;
    row.laserCurrent = 60.25;
    row.monitorCurrent = 0.5;
    row.powerChanged = 0;
    row.wavelength = 1.0015;
    EXPECT_EQ(formatDoubleModeRow(row), "12,500000;0,600100;0,000250;180;31,062500;35,500000;9876;1;0,750000;60,250000;"
                                        "0,500000;0;1,001500");
}

namespace {
std::vector<cv::Vec4f> pair(float z0, float z1) { return {{-0.15f, 0.f, z1, 0.07f}, {0.15f, 0.f, z0, 0.07f}}; }
} // namespace

// The reference forms on the tenth frame with two spheres: ratios 1 and no
// XZ change there; frames without two spheres do not count; later frames
// measure the drift against the same reference.
TEST(TestLoopPieces, DriftStatisticsStartAtTheTenthFrameWithRatiosOne)
{
    DriftStatistics drift;
    const Eigen::Vector3d n(0, 0, -1);
    for (int k = 0; k < 9; ++k)
        EXPECT_FALSE(drift.add(pair(0.55f, 0.55f), {0, 0, 0.6}, n));
    EXPECT_FALSE(drift.add({{0.15f, 0.f, 0.55f, 0.07f}}, {0, 0, 0.6}, n)); // one sphere: not a frame
    const auto tenth = drift.add(pair(0.55f, 0.55f), {0, 0, 0.6}, n);
    ASSERT_TRUE(tenth);
    for (double v : {tenth->scale, tenth->sph0, tenth->sph1, tenth->plSph0, tenth->plSph1, tenth->plDistSmooth,
                     tenth->plDist})
        EXPECT_NEAR(v, 1.0, 1e-6);
    for (double v : {tenth->sph0dx, tenth->sph0dz, tenth->sph1dx, tenth->sph1dz})
        EXPECT_NEAR(v, 0.0, 1e-7);
    EXPECT_NEAR(tenth->plDistAbs, 0.6, 1e-12);

    // Ten frames with sphere 0 (larger x) 1 mm nearer the wall: the average moved by 1 mm.
    std::optional<DriftStatistics::Line> l;
    for (int k = 0; k < 10; ++k)
        l = drift.add(pair(0.551f, 0.55f), {0, 0, 0.6}, n);
    ASSERT_TRUE(l);
    EXPECT_NEAR(l->sph0dz, -0.001, 1e-6);
    EXPECT_NEAR(l->sph1dz, 0.0, 1e-7);
    EXPECT_NEAR(l->plSph0, 0.049 / 0.05, 1e-4); // 49 mm before the wall instead of 50
    EXPECT_NEAR(l->plSph1, 1.0, 1e-5);
}
