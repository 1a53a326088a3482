/*
 * Steps the infrared exposure controller through scripted frames and checks its mode, exposure
 * list and counters after them. A scripted device supplies dot counts, grey value and exposure
 * time, and each addData call stands for one captured frame together with a movement value. The
 * controller begins with a search list, turns to optimising once a frame shows enough dots, and
 * goes back to searching after too many poor frames. With the fixed mode enabled, it also changes
 * to a fixed list after standing still. Several of these changes take two frames, the first
 * switching the mode and the next loading the list, so the order and number of calls matter in the
 * tests.
 */
#include "src/Devices/AutoIRExposureCtrl.h"

#include "ScriptedExposureDevice.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The exposure times in milliseconds that a search runs through, from shortest to longest.
const std::vector<double> kSearchList{0.1, 0.3, 1.0, 3.0, 6.0, 9.5};

// A clock that moves only when the test changes `now`. The source captures this object's address,
// so the object has to stay in place for as long as the controller uses it.
struct ManualTick {
    std::uint64_t now = 50000;
    VgTickSource source()
    {
        return [this] { return now; };
    }
};

// Returns the list by value, so a saved result stays as it was when later frames change the
// controller.
std::vector<double> times(const AutoIRExposureCtrl& c)
{
    return c.exposureTimes();
}

// A correction fills the list with five equal times; this builds the expected result.
std::vector<double> fives(double t)
{
    return std::vector<double>(5, t);
}

// Controller already in the optimising mode at exposure `t`.
void startOptimizing(AutoIRExposureCtrl& ctrl, ScriptedExposureDevice& dev, double t)
{
    // One frame with 220 dots ends the search, and the same frame is already the first entry of
    // the optimising history. Tests that count frames must therefore begin at one. The movement
    // value of 1.0 counts as moving.
    dev.exposure = t;
    dev.dots(20, 200);
    ctrl.addData(&dev, 1.0);
    ASSERT_EQ(ctrl.mode(), PointBrightnessOptimized);
}

} // namespace

TEST(AutoIRExposureCtrl, ConstructionLoadsSearchListWhateverTheInitialList)
{
    for (const std::vector<double>& initial : {std::vector<double>{5.0}, std::vector<double>{}, fives(2.0)}) {
        AutoIRExposureCtrl ctrl(initial);
        EXPECT_EQ(ctrl.mode(), Search);
        EXPECT_EQ(times(ctrl), kSearchList);
        EXPECT_DOUBLE_EQ(ctrl.currentExposureTime(), 0.1);
        EXPECT_TRUE(ctrl.searchStarted());
        std::vector<double> sequence;
        for (int i = 0; i < 7; ++i) {
            // The cursor moves before the time is read, so the first answer is the second entry,
            // 0.3. After 9.5 the list wraps round to 0.1.
            sequence.push_back(ctrl.nextExposureTime());
        }
        EXPECT_EQ(sequence, (std::vector<double>{0.3, 1.0, 3.0, 6.0, 9.5, 0.1, 0.3}));
    }
}

TEST(AutoIRExposureCtrl, RefusesSettingsWithoutAUsableList)
{
    // Builds a controller from default settings with one change and returns the text of the
    // exception, or an empty string if the settings were accepted.
    const auto refused = [](auto change) {
        AutoIRExposureSettings s;
        change(s);
        try {
            AutoIRExposureCtrl ctrl({5.0}, s);
        } catch (const std::invalid_argument& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_NE(refused([](auto& s) { s.hdrSteps = 0; }).find("HDRSteps"), std::string::npos);
    EXPECT_NE(refused([](auto& s) { s.hdrSteps = -3; }).find("HDRSteps"), std::string::npos);
    EXPECT_NE(refused([](auto& s) { s.hdrMinExposureTime = 0; }).find("HDRMinExposureTime"), std::string::npos);
    // A minimum of 10 ms lies above the longest permitted time of 9.5 ms, which leaves no range.
    EXPECT_NE(refused([](auto& s) { s.minExposureTime = 10; }).find("MinIRExposureTime"), std::string::npos);
    // One step is the smallest number accepted.
    EXPECT_EQ(refused([](auto& s) { s.hdrSteps = 1; }), "");
    // The static function checks the number of steps itself, so a direct caller is refused as
    // well.
    EXPECT_THROW(AutoIRExposureCtrl::hdrExposureTimes(0.01, 9.5, 0), std::invalid_argument);
}

TEST(AutoIRExposureCtrl, HdrListIsGeometric)
{
    const std::vector<double> defaults = AutoIRExposureCtrl::hdrExposureTimes(0.01, 9.5, 4);
    // Neighbouring entries share one factor, the cube root of 9.5 / 0.01 = 950, about 9.83: 0.01,
    // then 0.0983, then 0.966, then 9.5.
    const std::vector<double> expected{0.01, 0.0983, 0.966, 9.5};
    ASSERT_EQ(defaults.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(defaults[i], expected[i], expected[i] * 0.001) << i;
    }
    EXPECT_EQ(AutoIRExposureCtrl::hdrExposureTimes(9.5, 0.01, 4), defaults) << "bounds in either order";
    // A single step gives the lower bound alone.
    EXPECT_EQ(AutoIRExposureCtrl::hdrExposureTimes(0.01, 9.5, 1), std::vector<double>{0.01});
    // Bounds that almost coincide give one entry instead of four nearly equal ones.
    EXPECT_EQ(AutoIRExposureCtrl::hdrExposureTimes(2.0, 2.000001, 4), std::vector<double>{2.0});
}

// Exactly 100 bright + normal dots is neither a successful search nor a low frame.
TEST(AutoIRExposureCtrl, PointCountThresholds)
{
    struct Case {
        int bright, normal;
        // Search needs more than 100 dots, whereas optimising counts a frame as low below 100. A
        // sum of exactly 100 therefore leaves the search unfinished with one low frame, but adds
        // none to an optimising controller.
        AutoIRExposureMode modeAfterSearchFrame;
        std::uint32_t lowAfterSearchFrame;
        std::uint32_t lowAfterOptimizingFrame;
    };
    const std::vector<Case> cases{
        {30, 70, Search, 1, 0},
        {30, 71, PointBrightnessOptimized, 0, 0},
        {0, 99, Search, 1, 1},
        {0, 0, Search, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bright + c.normal);
        ScriptedExposureDevice dev;
        dev.exposure = 3.0;
        AutoIRExposureCtrl searching({5.0});
        dev.dots(c.bright, c.normal);
        searching.addData(&dev, 1.0);
        EXPECT_EQ(searching.mode(), c.modeAfterSearchFrame);
        EXPECT_EQ(searching.lowPointFrames(), c.lowAfterSearchFrame);

        // A second controller keeps the two counts apart. The helper overwrites the dot counts
        // with its own, so the case's dots have to be set again after it.
        AutoIRExposureCtrl optimizing({5.0});
        startOptimizing(optimizing, dev, 3.0);
        dev.dots(c.bright, c.normal);
        optimizing.addData(&dev, 1.0);
        EXPECT_EQ(optimizing.lowPointFrames(), c.lowAfterOptimizingFrame);
        EXPECT_EQ(optimizing.mode(), PointBrightnessOptimized);
    }
}

TEST(AutoIRExposureCtrl, SearchWithoutEnoughDotsRestartsAfterTheEleventhFrame)
{
    ScriptedExposureDevice dev;
    dev.dots(0, 50);
    AutoIRExposureCtrl ctrl({5.0});
    for (int frame = 1; frame <= 12; ++frame) {
        SCOPED_TRACE(frame);
        ctrl.nextExposureTime();
        ctrl.addData(&dev, 1.0);
        // The count reaches 10 with the search still running. Frame 11 only resets the count and
        // drops the started flag; frame 12 loads the list and is itself counted as the first low
        // frame.
        if (frame <= 10) {
            EXPECT_EQ(ctrl.lowPointFrames(), std::uint32_t(frame));
            EXPECT_TRUE(ctrl.searchStarted());
        } else if (frame == 11) {
            EXPECT_EQ(ctrl.lowPointFrames(), 0u);
            EXPECT_FALSE(ctrl.searchStarted());
        } else {
            EXPECT_EQ(ctrl.lowPointFrames(), 1u);
            EXPECT_TRUE(ctrl.searchStarted());
            EXPECT_EQ(ctrl.cursor(), 0u) << "the list is loaded again from its first entry";
        }
    }
    EXPECT_EQ(ctrl.mode(), Search);
}

TEST(AutoIRExposureCtrl, SuccessfulSearchOptimizesTheSameFrame)
{
    ScriptedExposureDevice dev;
    dev.exposure = 3.0;
    dev.grey = 40.0; // brighter than the limit: the grey factor applies at once
    dev.dots(10, 150);
    AutoIRExposureCtrl ctrl({5.0});
    ctrl.addData(&dev, 0.0);
    EXPECT_EQ(ctrl.mode(), PointBrightnessOptimized);
    // The factor is 20 / 40 = 0.5 and applies to the device's 3 ms, giving 1.5. The controller's
    // own list still stood at 0.1, so the time comes from the captured frame.
    EXPECT_EQ(times(ctrl), fives(1.5));
    EXPECT_EQ(ctrl.cursor(), 0u);
    EXPECT_DOUBLE_EQ(ctrl.lastGreyValue(), 40.0);
    // Leaving the search drops the flag, so that a later search loads its list anew.
    EXPECT_FALSE(ctrl.searchStarted());
}

// The simple brightness model brings the mean grey value to 20: at once for
// a frame brighter than 20, otherwise once five frames are collected.
TEST(AutoIRExposureCtrl, SimpleModelScalesByGreyFactor)
{
    struct Case {
        double grey;
        int changeFrame; // frame of the optimising mode that rescales the list
        std::vector<double> after;
    };
    // The new time is the old one times 20 / grey, using the newest grey value. For grey 10 that
    // is 2 * 20 / 10 = 4; the mean of the five frames, (15 + 4 * 10) / 5 = 11, would give about
    // 3.6. Grey 1 asks for 40 ms and gets 9.5.
    const std::vector<Case> cases{
        {40.0, 2, fives(1.0)},
        {10.0, 5, fives(4.0)},
        {20.0, 5, fives(2.0)},
        {1.0, 5, fives(9.5)},     // capped at the maximum
        {4000.0, 2, fives(0.01)}, // floored at the minimum
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grey);
        ScriptedExposureDevice dev;
        AutoIRExposureCtrl ctrl({5.0});
        // A value below 20 keeps the first frame from correcting at once, so the list holds just
        // the exposure of that frame, 2 ms.
        dev.grey = 15.0;
        startOptimizing(ctrl, dev, 2.0); // frame 1: one history entry, not due
        EXPECT_EQ(times(ctrl), std::vector<double>{2.0});
        dev.grey = c.grey;
        int frame = 1;
        // Stops at the first change of the list; the limit of 10 frames ends the loop if no change
        // comes. Grey 20 also counts as a change, since one entry becomes five.
        while (times(ctrl) == std::vector<double>{2.0} && frame < 10) {
            ctrl.addData(&dev, 1.0);
            ++frame;
        }
        EXPECT_EQ(frame, c.changeFrame);
        EXPECT_EQ(times(ctrl), c.after);
        // A correction empties the history, because its frames were taken with the old exposure.
        EXPECT_EQ(ctrl.optimizedMode().historySize(), 0u);
    }
}

TEST(AutoIRExposureCtrl, FactorRoundingToZeroLeavesListAndHistory)
{
    ScriptedExposureDevice dev;
    AutoIRExposureCtrl ctrl({5.0});
    dev.grey = 0.0;
    startOptimizing(ctrl, dev, 2.0);
    for (int i = 0; i < 6; ++i) {
        ctrl.addData(&dev, 1.0);
    }
    // Grey 0 yields no usable factor, so even a full history brings no correction.
    EXPECT_EQ(times(ctrl), std::vector<double>{2.0});
    // Seven frames were added but five are kept: the history does not grow beyond its full size
    // while no correction empties it.
    EXPECT_EQ(ctrl.optimizedMode().historySize(), 5u);
}

// The point model: rates per ms of bright (B), normal (N) and background (G)
// dots over five frames and both cameras.
TEST(AutoIRExposureCtrl, PointModelUsesDotRatesOnceTheHistoryIsFull)
{
    struct Case {
        double brightPeak, normalPeak, background, grey;
        bool ratioOk;
        std::vector<double> after; // list after five frames at 1 ms
    };
    // B and N are the plain peaks per ms; the background is taken off in the ratio and the target
    // only. Row one: 120 / 30 = 4. Row three: the ratio 325 / 25 = 13 is in range, the target 130
    // - 125 = 5 is raised to 10, and 10 / 150 is about 0.07, so the grey factor 20 / 40 = 0.5
    // wins. The longer time is taken in each row.
    const std::vector<Case> cases{
        // ratio (150-10)/(30-10) = 7: target (130-10)/N = 4 ms beats the grey factor 2
        {150, 30, 10, 10, true, fives(4.0)},
        // ratio 19.5 is out of range: target 120/B = 0.3 ms, the grey factor 2 wins
        {400, 30, 10, 10, false, fives(2.0)},
        // target below 10 above background: at least 10 / N
        {450, 150, 125, 40, true, fives(0.5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.brightPeak);
        AutoIRExposureSettings settings;
        settings.simpleAutoIR = false;
        ScriptedExposureDevice dev;
        AutoIRExposureCtrl ctrl({5.0}, settings);
        // Both cameras get the same values, so their combined rates equal those of the row.
        for (auto& cam : dev.camera) {
            cam.brightPeak = c.brightPeak;
            cam.normalPeak = c.normalPeak;
            cam.background = c.background;
        }
        // Slightly darker than 20, so the frames before the history is full bring no correction.
        dev.grey = 19.0;
        startOptimizing(ctrl, dev, 1.0);
        for (int i = 0; i < 3; ++i) {
            ctrl.addData(&dev, 1.0);
        }
        EXPECT_EQ(times(ctrl), std::vector<double>{1.0}) << "fewer than five entries: grey factor only, not due";
        // The case's grey value arrives with the fifth frame only, which is enough for the grey
        // factor to use it.
        dev.grey = c.grey;
        ctrl.addData(&dev, 1.0);
        EXPECT_EQ(ctrl.optimizedMode().isRatioOk(), c.ratioOk);
        // The size is checked first because the next line reads the first entry.
        ASSERT_EQ(ctrl.exposureTimes().size(), 5u);
        EXPECT_NEAR(ctrl.exposureTimes()[0], c.after[0], 1e-12);
    }
}

TEST(AutoIRExposureCtrl, PointModelWithoutNormalDotRatesChangesNothing)
{
    AutoIRExposureSettings settings;
    settings.simpleAutoIR = false;
    ScriptedExposureDevice dev;
    AutoIRExposureCtrl ctrl({5.0}, settings);
    startOptimizing(ctrl, dev, 1.0);
    dev.dots(150, 0); // enough dots, none of them normal
    // By the grey factor alone, 20 / 5 = 4, the list would go to 4 ms; the point model leaves it
    // at 1 ms.
    dev.grey = 5.0;
    for (int i = 0; i < 6; ++i) {
        ctrl.addData(&dev, 1.0);
    }
    EXPECT_EQ(times(ctrl), std::vector<double>{1.0});
}

TEST(AutoIRExposureCtrl, ElevenLowFramesInOptimizingModeRestartTheSearch)
{
    ScriptedExposureDevice dev;
    AutoIRExposureCtrl ctrl({5.0});
    dev.grey = 20.0;
    startOptimizing(ctrl, dev, 2.0);
    for (int frame = 1; frame <= 11; ++frame) {
        // Odd frames are low, even ones good: frames 1, 3, 5, 7, 9 and 11 make six low ones.
        dev.dots(0, frame % 2 ? 10 : 500); // good frames in between do not reset the count
        ctrl.addData(&dev, 1.0);
    }
    EXPECT_EQ(ctrl.lowPointFrames(), 6u);
    EXPECT_EQ(ctrl.mode(), PointBrightnessOptimized);
    // Five more low frames bring the count from six to eleven, which is the one that restarts the
    // search.
    for (int frame = 0; frame < 5; ++frame) {
        dev.dots(0, 10);
        ctrl.addData(&dev, 1.0);
    }
    EXPECT_EQ(ctrl.mode(), Search);
    // The mode has changed already, but the search list is loaded only with the next frame.
    dev.dots(0, 10);
    ctrl.addData(&dev, 1.0);
    EXPECT_EQ(times(ctrl), kSearchList);
}

TEST(AutoIRExposureCtrl, FixedHdrWhileStandingStill)
{
    AutoIRExposureSettings settings;
    settings.useFixMode = true;
    ManualTick tick;
    ScriptedExposureDevice dev;
    dev.grey = 20.0;
    AutoIRExposureCtrl ctrl({5.0}, settings, tick.source());
    startOptimizing(ctrl, dev, 2.0);
    // With the frame from the helper these make five, so the history is full. Grey 20 gives the
    // factor 1, and the list becomes five times 2 ms.
    for (int i = 0; i < 4; ++i) {
        ctrl.addData(&dev, 1.0); // moving: fills the history, rescales by 1
    }
    const std::vector<double> optimized = times(ctrl);
    ASSERT_EQ(optimized, fives(2.0));

    // The last movement is exactly 2000 ticks ago, which is not yet enough; one more tick makes
    // 2001 and switches the mode. A movement of 0.03 still counts as standing.
    tick.now += 2000;
    ctrl.addData(&dev, 0.03); // standing still, but not longer than 2 s
    EXPECT_EQ(ctrl.mode(), PointBrightnessOptimized);
    tick.now += 1;
    ctrl.addData(&dev, 0.0);
    EXPECT_EQ(ctrl.mode(), FixedHdr);

    // The frame before only changed the mode; this one installs the four fixed times and saves the
    // list in use.
    ctrl.addData(&dev, 0.0);
    EXPECT_EQ(ctrl.exposureTimes().size(), 4u);
    EXPECT_DOUBLE_EQ(ctrl.exposureTimes().front(), 0.01);
    // Moves the cursor to 1. If the next frame installed the fixed list again, the cursor would be
    // back at 0.
    ctrl.nextExposureTime();
    ctrl.addData(&dev, 0.0);
    EXPECT_EQ(ctrl.exposureTimes().size(), 4u) << "later fixed frames change nothing";
    EXPECT_EQ(ctrl.cursor(), 1u);

    ctrl.addData(&dev, 0.5);
    EXPECT_EQ(ctrl.mode(), PointBrightnessOptimized);
    EXPECT_EQ(times(ctrl), optimized) << "moving again restores the saved list";
    EXPECT_EQ(ctrl.cursor(), 0u);
    // The controller keeps the tick in 32 bits, so the 64-bit clock value is cut to the same width
    // for the comparison.
    EXPECT_EQ(ctrl.lastMovementTick(), std::uint32_t(tick.now));
}

// Moving on the first fixed frame, before the fixed list is installed: the
// list in use stays, never an empty or stale one.
TEST(AutoIRExposureCtrl, MovementOnTheFirstFixedFrameKeepsTheList)
{
    AutoIRExposureSettings settings;
    settings.useFixMode = true;
    ManualTick tick;
    ScriptedExposureDevice dev;
    dev.grey = 20.0;
    AutoIRExposureCtrl ctrl({5.0}, settings, tick.source());
    startOptimizing(ctrl, dev, 2.0);
    // Goes past the 2000 ticks in one step, so the next still frame enters the fixed mode at once.
    tick.now += 2001;
    ctrl.addData(&dev, 0.0);
    ASSERT_EQ(ctrl.mode(), FixedHdr);
    const std::vector<double> before = times(ctrl);
    // No fixed list was installed yet and so none was saved; the return to optimising must leave
    // the current list in place.
    ctrl.addData(&dev, 1.0);
    EXPECT_EQ(ctrl.mode(), PointBrightnessOptimized);
    EXPECT_EQ(times(ctrl), before);
}

TEST(AutoIRExposureCtrl, ConstantModeAndRestart)
{
    ScriptedExposureDevice dev;
    dev.dots(0, 500);
    AutoIRExposureCtrl ctrl({5.0});
    // The list has a single entry, so the cursor comes back to it each time. The 500 dots would
    // end a search, but in this mode frames do not change the mode or the list.
    ctrl.setConstantExposureTime(2.5);
    EXPECT_EQ(ctrl.mode(), Constant);
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(ctrl.nextExposureTime(), 2.5);
        ctrl.addData(&dev, 1.0);
    }
    EXPECT_EQ(times(ctrl), std::vector<double>{2.5});
    EXPECT_FALSE(ctrl.searchStarted());

    // Leaves the constant mode; the search list itself comes with the following frame.
    ctrl.restartSearch();
    dev.dots(0, 10);
    ctrl.addData(&dev, 1.0);
    EXPECT_EQ(times(ctrl), kSearchList);

    // The outputs start with values that differ from the expected mode, ratio and first time, so
    // one that is not filled in would be noticed.
    int mode = -1;
    double grey = 0, first = 0;
    bool ratio = true;
    ctrl.getStatus(mode, grey, ratio, first);
    EXPECT_EQ(mode, Search);
    EXPECT_DOUBLE_EQ(grey, dev.grey);
    EXPECT_FALSE(ratio);
    EXPECT_DOUBLE_EQ(first, 0.1);

    ctrl.setSuspended(true);
    EXPECT_TRUE(ctrl.isSuspended());
    EXPECT_EQ(ctrl.mode(), Search) << "suspension is only a flag for the device";
}

TEST(AutoIRExposureCtrl, NullDeviceChangesNothing)
{
    AutoIRExposureCtrl ctrl({5.0});
    ctrl.addData(nullptr, 1.0);
    // A movement of 1.0 would normally record the tick; the null device is turned away before that
    // happens.
    EXPECT_EQ(ctrl.lastMovementTick(), 0u);
    EXPECT_EQ(ctrl.lowPointFrames(), 0u);
    EXPECT_DOUBLE_EQ(ctrl.lastGreyValue(), 0.0);
    EXPECT_EQ(times(ctrl), kSearchList);
}

// The points are flat x, y, z triples and the mean z decides: depths 1 and 3 average to 2 and give
// 0.4, depth 10 gives 1.0. An empty list gives 0 instead of a division by zero.
TEST(IrExposureControl, CorrectionFromMeanDepth)
{
    struct Case {
        std::vector<float> points;
        double correction;
    };
    const std::vector<Case> cases{
        {{0, 0, 1, 0, 0, 3}, 0.4},
        {{1, 2, 10}, 1.0},
        {{}, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(IrExposureControl(c.points).getCorrection(), c.correction, 1e-12);
    }
}
