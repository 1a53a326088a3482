/*
 * Tests a detector that finds stretched peaks in an infrared dot image, counts where their axes
 * cross, and moves the laser to another power level once three scans in a row are positive. The
 * tests climb from the single steps, partly reached through a probe, to whole updates on drawn
 * frames and then on rendered ones. A fake power access records reads and writes and can be told
 * to fail, and a hand-set clock makes the scan intervals exact without waiting. The power step is
 * shared by the whole process, so the tests count on each one starting from its value at load.
 */
#include "src/Devices/VgOrvandineDoubleModeDetector.h"

#include "DoubleModeImages.h"
#include "FakePowerAccess.h"
#include "sim/world/DoubleModeDots.h"
#include "tests/support/ProcessState.h"

#include <gtest/gtest.h>

#include <vector>

// Reaches the detector's image steps.
struct DoubleModeDetectorProbe {
    // Builds the detector without a power access. That is enough for the image steps, which touch
    // no potentiometer; the constructor that takes a power access refuses null.
    static VgOrvandineDoubleModeDetector imageOnly(int patch = 30, int grid = 8) { return {patch, grid}; }
    // Returns the detector's own code: 0 when the search ran, 2 when the grid does not fit the
    // image.
    static int findEllipses(VgOrvandineDoubleModeDetector& d, const cv::Mat& ir, std::vector<cv::RotatedRect>& e)
    {
        return d.autoCorrelateAndFindEllipses(ir, e);
    }
    static bool singleImage(VgOrvandineDoubleModeDetector& d, const std::vector<cv::RotatedRect>& e,
                            const cv::Mat& ir)
    {
        cv::Point2d centre;
        return d.isDoubleModeInSingleImage(e, ir, centre);
    }
};

namespace {

// The source holds a pointer to this object, so the clock must outlive the detector and stay where
// it is. The tests declare it first, which makes it the last to be destroyed.
struct ManualClock {
    std::uint64_t now = 100000;
    VgTickSource source()
    {
        return [this] { return now; };
    }
};

const cv::Mat& doubleModeFrame()
{
    // Drawn at the first call and then shared by the tests in the process, so callers must not
    // write to its pixels through a copied header.
    static const cv::Mat frame = drawDotFrame(true);
    return frame;
}

const cv::Mat& normalFrame()
{
    static const cv::Mat frame = drawDotFrame(false);
    return frame;
}

} // namespace

// The step is process-wide and stays 10 once a detector was built for a
// default power above 200 (each test starts from the step at load).
TEST(VgOrvandineDoubleModeDetector, PowerLevelsNeverWrapAndStepStaysTenAfterHighPower)
{
    // Fatal, because the expected levels below are all worked out from a step of 4.
    ASSERT_EQ(VgOrvandineDoubleModeDetector::powerStep(), 4);
    struct Case {
        std::uint8_t power;
        std::array<std::uint8_t, 3> levels;
        std::uint8_t stepAfter;
    };
    // The levels are the power, one step less and two steps less, stopped at 0: 6 gives 6, 2 and
    // 0. The order of the rows matters, as 220 switches the step to 10 and the second 150 row then
    // gets 140 and 130 instead of 146 and 142.
    const std::vector<Case> cases{
        {150, {150, 146, 142}, 4},
        {6, {6, 2, 0}, 4}, // 8-bit arithmetic would give 254
        {3, {3, 0, 0}, 4},
        {220, {220, 210, 200}, 10},
        {150, {150, 140, 130}, 10},
        {15, {15, 5, 0}, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.power));
        FakePowerAccess power;
        power.defaultLaserPower = c.power;
        const VgOrvandineDoubleModeDetector detector(&power, 30, 8);
        EXPECT_EQ(detector.powerLevels(), c.levels);
        EXPECT_EQ(VgOrvandineDoubleModeDetector::powerStep(), c.stepAfter);
        for (std::uint8_t level : detector.powerLevels()) {
            EXPECT_LE(level, c.power);
        }
    }
}

TEST(VgOrvandineDoubleModeDetector, ConstructionFailuresAreCatchableErrors)
{
    // Caught by hand rather than with a throw macro, because the code inside the exception is
    // checked too.
    try {
        VgOrvandineDoubleModeDetector detector(nullptr, 30, 8);
        FAIL() << "a missing sensor set must be refused";
    } catch (const DoubleModeSensorError& e) {
        EXPECT_EQ(e.code(), 0x980D);
    }

    FakePowerAccess unreadable;
    unreadable.failDefaultRead = true;
    try {
        VgOrvandineDoubleModeDetector detector(&unreadable, 30, 8);
        FAIL() << "an unreadable potentiometer must be refused";
    } catch (const DoubleModeSensorError& e) {
        EXPECT_EQ(e.code(), 0x980D);
        // Both sensor failures carry the same code, so only the text tells an unreadable laser
        // power from a missing sensor set.
        EXPECT_NE(std::string(e.what()).find("laser power"), std::string::npos);
    }

    FakePowerAccess power;
    // Bad arguments raise a different type from sensor trouble, so a caller can tell the two
    // apart.
    EXPECT_THROW(VgOrvandineDoubleModeDetector(&power, 14, 8), std::invalid_argument);
    EXPECT_THROW(VgOrvandineDoubleModeDetector(&power, 30, 0), std::invalid_argument);
}

TEST(VgOrvandineDoubleModeDetector, StretchedPeakFilter)
{
    struct Case {
        float width, height;
        bool kept;
    };
    // The limits apply together: the long side is at most 14, the short side at least 1, and the
    // aspect must lie above a limit that 14 / 7.7 = 1.82 passes and 1.75 does not. The 4 x 15 and
    // 0.5 x 2 peaks are stretched enough and fail on size alone.
    const std::vector<Case> cases{
        {4, 8, true},    // aspect 2.0
        {8, 4, true},    // either side may be the long one
        {4, 7, false},   // aspect 1.75
        {4, 15, false},  // longer than 14
        {7.7f, 14, true},
        {0.5f, 2, false}, // shorter than 1
        {5, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        EXPECT_EQ(VgOrvandineDoubleModeDetector::isStretchedPeak({{0, 0}, {c.width, c.height}, 30}), c.kept);
    }
}

TEST(VgOrvandineDoubleModeDetector, AxisIntersections)
{
    cv::Point2d p;
    // Axes at angle + 90 degrees: y = -x through (0, 0) and y = x - 10 through (10, 0).
    ASSERT_TRUE(VgOrvandineDoubleModeDetector::intersectAxes({{0, 0}, {2, 8}, 45}, {{10, 0}, {2, 8}, 135}, p));
    EXPECT_NEAR(p.x, 5.0, 1e-9);
    EXPECT_NEAR(p.y, -5.0, 1e-9);

    EXPECT_FALSE(VgOrvandineDoubleModeDetector::intersectAxes({{0, 0}, {2, 8}, 30}, {{50, 9}, {2, 8}, 30}, p));
    // A difference of 0.05 degrees still counts as parallel. Such axes would meet far away, at a
    // point that tiny errors in the angle shift widely.
    EXPECT_FALSE(VgOrvandineDoubleModeDetector::intersectAxes({{0, 0}, {2, 8}, 30}, {{50, 9}, {2, 8}, 30.05f}, p));
    // 180 degrees apart: different angles, the same slope.
    EXPECT_FALSE(VgOrvandineDoubleModeDetector::intersectAxes({{0, 0}, {2, 8}, 10}, {{50, 9}, {2, 8}, 190}, p));
}

// Two families of parallel axes cross in a grid of a x b points; parallel axes
// do not intersect, so the number of intersections is exactly a x b.
TEST(VgOrvandineDoubleModeDetector, ProbabilityThresholdOnCountedIntersections)
{
    struct Case {
        int horizontal, diagonal;
        float offsetY; // moves every intersection out of the image when large
        double probability;
        bool doubleMode;
    };
    // The first two rows sit as close as possible on either side of the 0.02 limit: 2 x 41 = 82
    // crossings are enough, 3 x 27 = 81 are not. In the third row both families move up by 3000,
    // so the axes still cross but above the image, where crossings do not count.
    const std::vector<Case> cases{
        {2, 41, 0, 82.0 / 4096, true},  // 0.02002
        {3, 27, 0, 81.0 / 4096, false}, // 0.01978
        {2, 41, -3000, 0.0, false},
        {0, 0, 0, 0.0, false},
    };
    // Black throughout, so the result can only come from the ellipses passed in. With no offset
    // the crossings lie at x from 400 to 610 and y from 500 to 520, well inside.
    const cv::Mat ir(1024, 1280, CV_8U, cv::Scalar(0));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.horizontal << " x " << c.diagonal << " offset " << c.offsetY);
        std::vector<cv::RotatedRect> ellipses;
        for (int k = 0; k < c.horizontal; ++k) { // axis y = 500 + 10k (slope 0)
            ellipses.push_back({{600, 500.0f + 10 * k + c.offsetY}, {2, 8}, 90});
        }
        for (int k = 0; k < c.diagonal; ++k) { // axis y = x + offset (slope 1)
            const float offset = -100.0f + 5 * k + c.offsetY;
            ellipses.push_back({{640, 640 + offset}, {2, 8}, -45});
        }
        auto detector = DoubleModeDetectorProbe::imageOnly();
        EXPECT_EQ(DoubleModeDetectorProbe::singleImage(detector, ellipses, ir), c.doubleMode);
        EXPECT_NEAR(detector.doubleModeProbability(), c.probability, 1e-12);
    }
}

TEST(VgOrvandineDoubleModeDetector, SingleImageTestOnStretchedAndRoundDots)
{
    auto detector = DoubleModeDetectorProbe::imageOnly();
    std::vector<cv::RotatedRect> ellipses;
    EXPECT_EQ(DoubleModeDetectorProbe::findEllipses(detector, doubleModeFrame(), ellipses), 0);
    EXPECT_GT(ellipses.size(), 30u);
    EXPECT_TRUE(DoubleModeDetectorProbe::singleImage(detector, ellipses, doubleModeFrame()));
    EXPECT_GT(detector.doubleModeProbability(), 0.02);

    // Emptied between searches so that peaks of the last frame cannot mix with the new ones,
    // whether the search appends or replaces.
    ellipses.clear();
    EXPECT_EQ(DoubleModeDetectorProbe::findEllipses(detector, normalFrame(), ellipses), 0);
    EXPECT_FALSE(DoubleModeDetectorProbe::singleImage(detector, ellipses, normalFrame()));
    EXPECT_LT(detector.doubleModeProbability(), 0.02);

    // A grid that does not fit the image finds nothing.
    ellipses.clear();
    const cv::Mat small = drawDotFrame(true, {200, 200});
    EXPECT_EQ(DoubleModeDetectorProbe::findEllipses(detector, small, ellipses), 2);
    EXPECT_TRUE(ellipses.empty());
}

TEST(VgOrvandineDoubleModeDetector, ThirdPositiveScanChangesLevelAndCycles)
{
    FakePowerAccess power;
    ManualClock clock;
    VgOrvandineDoubleModeDetector detector(&power, 30, 8, clock.source());

    std::vector<bool> changed;
    for (int scan = 0; scan < 5; ++scan) {
        clock.now += 1001;
        // Starts as true so that the first two scans pass only if update clears it itself.
        bool powerChanged = true;
        EXPECT_EQ(resultNumber(detector.update(doubleModeFrame(), powerChanged)), 0);
        changed.push_back(powerChanged);
    }
    // The count is not reset by a change of power, so after the third scan each further positive
    // one moves on a level. The writes therefore run 146, 142 and back to 150.
    EXPECT_EQ(changed, (std::vector<bool>{false, false, true, true, true}));
    const auto& levels = detector.powerLevels(); // 150, 146, 142 with the first step
    EXPECT_EQ(power.laserWrites, (std::vector<int>{levels[1], levels[2], levels[0]}));
    EXPECT_EQ(power.laserReads, 5) << "each single-image detection reads the wipers";

    // A negative scan resets the count: the third positive one in a row acts again.
    bool powerChanged = true;
    clock.now += 1001;
    EXPECT_EQ(resultNumber(detector.update(normalFrame(), powerChanged)), 0);
    EXPECT_FALSE(powerChanged);
    EXPECT_EQ(detector.consecutivePositives(), 0);
    // These scans come 1001 ms apart although the one before was negative: a negative scan resets
    // the count but keeps the short interval. The last write was level 0, so the next is level 1.
    for (int scan = 0; scan < 3; ++scan) {
        clock.now += 1001;
        (void)detector.update(doubleModeFrame(), powerChanged);
    }
    EXPECT_TRUE(powerChanged);
    EXPECT_EQ(power.laserWrites.back(), levels[1]);
}

// Every scan of a double-mode frame adds one to the positive count.
TEST(VgOrvandineDoubleModeDetector, ScanRateLimits)
{
    FakePowerAccess power;
    ManualClock clock;
    VgOrvandineDoubleModeDetector detector(&power, 30, 8, clock.source());
    bool changed = false;
    // Sees a scan only by the rise of the positive count, so it works with double-mode frames
    // alone.
    const auto scansAt = [&](std::uint64_t at) {
        clock.now = at;
        const int before = detector.consecutivePositives();
        (void)detector.update(doubleModeFrame(), changed);
        return detector.consecutivePositives() != before;
    };
    struct Step {
        std::uint64_t at;
        bool scans;
        const char* why;
    };
    // The steps depend on each other and must stay in order. The short interval includes its
    // limit: 101000 is exactly 1000 ms after the first scan and scans, while 101999 is 999 ms
    // after the second and does not. The call at 112001 only clears the flag, so the one a
    // millisecond later is judged by the long interval and scans.
    const std::vector<Step> steps{
        {100000, true, "first scan"},
        {101000, true, "1 s after a single-image detection"},
        {101999, false, "within 1 s"},
        {112001, false, "a pause above 10 s clears the flag without scanning"},
        {112002, true, "no flag: more than 5 s since the last scan"},
        {113001, false, "within 1 s again"},
        {113002, true, "1 s"},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(scansAt(s.at), s.scans) << s.why << " at " << s.at;
    }

    // Without the flag the interval is 5 s.
    VgOrvandineDoubleModeDetector plain(&power, 30, 8, clock.source());
    // The long interval excludes its limit: exactly 5000 ms after the first scan nothing happens,
    // and at 5001 ms the frame is scanned.
    clock.now = 200000;
    (void)plain.update(normalFrame(), changed);
    clock.now = 205000;
    (void)plain.update(doubleModeFrame(), changed);
    EXPECT_EQ(plain.consecutivePositives(), 0) << "within 5 s";
    clock.now = 205001;
    (void)plain.update(doubleModeFrame(), changed);
    EXPECT_EQ(plain.consecutivePositives(), 1);

    // An empty image does nothing at all.
    clock.now += 100000;
    // Enough time has passed for a scan, so only the empty image can hold it back.
    EXPECT_EQ(resultNumber(plain.update(cv::Mat(), changed)), 0);
    EXPECT_EQ(plain.consecutivePositives(), 1);
}

TEST(VgOrvandineDoubleModeDetector, PotentiometerFailuresAreReturned)
{
    FakePowerAccess power;
    ManualClock clock;
    VgOrvandineDoubleModeDetector detector(&power, 30, 8, clock.source());
    bool changed = false;

    power.failLaserRead = true;
    // 6000 ms is past the 5 s interval but short of the 10 s pause that would use up a call
    // without scanning.
    clock.now += 6000;
    EXPECT_EQ(resultNumber(detector.update(doubleModeFrame(), changed)), 0x980D);
    power.failLaserRead = false;

    for (int scan = 0; scan < 2; ++scan) {
        clock.now += 6000;
        (void)detector.update(doubleModeFrame(), changed);
    }
    // Two scans in the loop make three only because the scan with the failed read was counted as
    // positive as well.
    ASSERT_EQ(detector.consecutivePositives(), 3);
    power.failLaserWrite = true;
    clock.now += 1000;
    EXPECT_EQ(resultNumber(detector.update(doubleModeFrame(), changed)), 0x980D);
    EXPECT_FALSE(changed);
    // The third positive scan wrote level 1, so the failed fourth one had already moved on to 2.
    // The caller gets the error and an unchanged flag, but the index is not put back.
    EXPECT_EQ(detector.levelIndex(), 2) << "the level index has advanced before the failed write";
}

// Rendered frames of the simulated scanner: three double-mode scans in a row
// change the laser power, normal frames never do.
TEST(VgOrvandineDoubleModeDetector, RenderedDoubleModeFramesChangeThePower)
{
    const sim::IrRenderer renderer(sim::makeScannerRig(), sim::makeDotPattern());
    for (const double distance : {0.5, 0.8, 1.5}) {
        SCOPED_TRACE(distance);
        sim::Scene scene;
        scene.addPlane({0, 0, distance}, {0.05, 0.2, -1}, 0.6);
        sim::IrExposure exposure;
        // A new power access, clock and detector for each distance, so that no count or level
        // carries over.
        FakePowerAccess power;
        ManualClock clock;
        VgOrvandineDoubleModeDetector detector(&power, 30, 8, clock.source());
        bool changed = false;
        for (int frame = 0; frame < 3; ++frame) {
            // Another seed for each frame, so the result does not hang on one noise pattern.
            exposure.seed = 10 + frame;
            clock.now += 5001;
            EXPECT_EQ(resultNumber(detector.update(renderer.render(20, scene, {}, exposure).image, changed)), 0);
            EXPECT_FALSE(changed);
            EXPECT_EQ(detector.consecutivePositives(), 0);
        }
        for (int frame = 0; frame < 3; ++frame) {
            exposure.seed = 20 + frame;
            clock.now += frame == 0 ? 5001 : 1001; // 1 s once a single image was positive
            EXPECT_EQ(resultNumber(detector.update(sim::renderDoubleMode(renderer, 20, scene, {}, exposure).image, changed)), 0);
            EXPECT_GT(detector.doubleModeProbability(), 0.02);
        }
        EXPECT_TRUE(changed);
        // Compares the whole list: exactly one write, on the third frame, and none from the normal
        // frames or the first two positives.
        EXPECT_EQ(power.laserWrites, std::vector<int>{detector.powerLevels()[1]});
    }
}
