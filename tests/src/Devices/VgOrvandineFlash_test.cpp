/*
 * Checks a flash power controller against a fake power board that logs the written values and can
 * be told to fail. The fixture builds the pair, a test selects a mode and feeds one brightness
 * value per frame, and the power is read back from the controller and the fake. In automatic mode
 * nothing moves until five values have come in since the mode change; after that a frame shifts
 * the power by at most one step.
 */
#include "src/Devices/VgOrvandineFlash.h"

#include "FakePowerAccess.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct FlashFixture {
    // The wiper must be set before the flash is made: its constructor takes the maximum from there
    // and then writes 0.
    explicit FlashFixture(std::uint8_t wiper)
    {
        power->flashWiper = wiper;
        flash = Vek_1_1::makeSmart<VgOrvandineFlash>(power);
    }
    void feed(double brightness, int frames)
    {
        for (int i = 0; i < frames; ++i) {
            flash->update(brightness);
        }
    }
    Vek_1_1::SmartPtr<FakePowerAccess> power = Vek_1_1::makeSmart<FakePowerAccess>();
    Vek_1_1::SmartPtr<VgOrvandineFlash> flash;
};

} // namespace

TEST(VgOrvandineFlash, ConstructionTakesMaximumFromWiperAndStartsDark)
{
    FlashFixture f(200);
    EXPECT_EQ(f.flash->maximumPower(), 200);
    EXPECT_EQ(f.flash->currentPower(), 0);
    EXPECT_EQ(f.flash->mode(), VgOrvandineFlash::Off);
    EXPECT_DOUBLE_EQ(f.flash->minimumBrightness(), 0.3);
    EXPECT_EQ(f.power->flashWrites, std::vector<int>{0});

    auto broken = Vek_1_1::makeSmart<FakePowerAccess>();
    broken->failFlash = true;
    VgOrvandineFlash unreadable(broken);
    EXPECT_EQ(unreadable.maximumPower(), 0);
}

// The whole sweep in automatic mode: dark frames raise the power by 5 % of the
// maximum (whole part, capped), bright frames lower it (never below 0).
TEST(VgOrvandineFlash, StepTablesUpAndDown)
{
    struct Case {
        std::uint8_t maximum;
        std::vector<int> up;
        std::vector<int> down;
    };
    // A new value is the old one plus or minus 5 % of the maximum, cut to its whole part. For 255
    // the step is 12.75: 12 + 12.75 = 24.75 gives 24, but 242 - 12.75 = 229.25 gives 229, so full
    // steps are 12 up and 13 down.
    const std::vector<Case> cases{
        {200,
         {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160, 170, 180, 190, 200},
         {190, 180, 170, 160, 150, 140, 130, 120, 110, 100, 90, 80, 70, 60, 50, 40, 30, 20, 10, 0}},
        {255,
         {12, 24, 36, 48, 60, 72, 84, 96, 108, 120, 132, 144, 156, 168, 180, 192, 204, 216, 228, 240, 252, 255},
         {242, 229, 216, 203, 190, 177, 164, 151, 138, 125, 112, 99, 86, 73, 60, 47, 34, 21, 8, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.maximum));
        FlashFixture f(c.maximum);
        f.flash->setMode(VgOrvandineFlash::Automatic);
        f.power->flashWrites.clear();

        f.feed(0.1, 4);
        EXPECT_TRUE(f.power->flashWrites.empty()) << "fewer than five measurements change nothing";
        // The first of these frames completes the window and makes the first step; the last three
        // arrive at the maximum and must write nothing.
        f.feed(0.1, int(c.up.size()) + 3);
        EXPECT_EQ(f.power->flashWrites, c.up) << "never beyond the maximum";

        f.power->flashWrites.clear();
        // The spare frames cover the turn: four values of 0.1 and one of 0.9 average 0.26, still
        // under 0.3, while two of 0.9 give 0.42.
        f.feed(0.9, int(c.down.size()) + 5);
        EXPECT_EQ(f.power->flashWrites, c.down) << "never below 0";
        EXPECT_EQ(f.flash->currentPower(), 0);
    }
}

TEST(VgOrvandineFlash, DeadZoneAroundMinimumBrightness)
{
    for (const double mean : {0.271, 0.3, 0.329}) {
        SCOPED_TRACE(mean);
        FlashFixture f(200);
        f.flash->setMode(VgOrvandineFlash::Automatic);
        // The power is at most 60 of 200 after these ten frames, so a wrong step up would show as
        // well.
        f.feed(0.1, 5);
        f.feed(mean, 5); // the window now holds only this value
        const int settled = f.flash->currentPower();
        ASSERT_GT(settled, 0) << "a step down would be possible";
        f.feed(mean, 10);
        EXPECT_EQ(f.flash->currentPower(), settled);
    }
}

TEST(VgOrvandineFlash, ModesSetPowerAndResetTheWindow)
{
    FlashFixture f(180);
    f.flash->setMode(VgOrvandineFlash::On);
    EXPECT_EQ(f.flash->mode(), VgOrvandineFlash::On);
    EXPECT_EQ(f.flash->currentPower(), 180);
    f.feed(0.1, 10);
    EXPECT_EQ(f.flash->currentPower(), 180) << "no adjustment outside automatic mode";
    EXPECT_DOUBLE_EQ(f.flash->lastBrightness(), 0.1);

    f.flash->setMode(7);
    EXPECT_EQ(f.flash->mode(), VgOrvandineFlash::On);
    EXPECT_EQ(f.flash->currentPower(), 180);

    // Switching to automatic empties the window: the ten dark frames above no
    // longer count, so four more change nothing and the fifth raises the power.
    f.flash->setMode(VgOrvandineFlash::Automatic);
    EXPECT_EQ(f.flash->currentPower(), 0);
    f.feed(0.1, 4);
    EXPECT_EQ(f.flash->currentPower(), 0);
    f.feed(0.1, 1);
    EXPECT_EQ(f.flash->currentPower(), 9);

    f.flash->setMode(VgOrvandineFlash::Off);
    EXPECT_EQ(f.flash->currentPower(), 180);
    EXPECT_EQ(f.power->flashWiper, 180);
}

TEST(VgOrvandineFlash, FailedWriteKeepsTheIntendedPower)
{
    FlashFixture f(200);
    f.flash->setMode(VgOrvandineFlash::Automatic);
    // Set after the mode change, so that the wiper already holds 0 when the step to 10 fails.
    f.power->failFlash = true;
    f.feed(0.1, 5);
    EXPECT_EQ(f.flash->currentPower(), 10);
    EXPECT_EQ(f.power->flashWiper, 0);
}
