/*
 * Checks how the reconstructor estimates a drift of the projected pattern (scale, rotation, shift)
 * and moves its projector coordinates along with it. WavelengthCompensationFit maps beams through
 * such a state and fits a state to given targets; the reconstructor keeps the accumulated state
 * and, unless projectorAutoCompensation is 0, updates it inside triangulatePoints. The frame tests
 * project a plane at 1 m with a known drift, so the state, the points or the log can be held
 * against the truth. The count of compensated calls is shared by all reconstructors, so tests
 * compare it with an earlier value or rely on it starting at 0.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/ReconstructionFixture.h"
#include "tests/support/ProcessState.h"

using recon_test::logged;
using recon_test::planeAt;
using recon_test::uniqueDots;
using recon_test::world;
using CompInfo = WavelengthCompensationFit::WavelengthCompInfo;

namespace {

// The rotation is in radians, the shift in pattern units.
sim::PatternState drift(double scale, double sx, double sy, double rotation = 0.0)
{
    sim::PatternState s;
    s.scale = scale;
    s.shift = {sx, sy};
    s.rotation = rotation;
    return s;
}

} // namespace

TEST(CompensationModel, ScaleActsOnTheSineOfTheBeamAngle)
{
    const std::vector<cv::Point2f> p{{0, 0}, {1000, 0}, {0, -500}, {3e-3f, 0}};
    const WavelengthCompensationFit model(p);
    CompInfo info;
    info.scale = 1.01;
    info.setRotation(0.01);
    info.translation[0] = 0.5;
    // The beam at x = 1000 leaves at atan(1000 / 1000) = 45 degrees. Its sine grows from 0.7071 to
    // 0.7142, which is 45.58 degrees, so the radius becomes about 1020.3; scaling the radius
    // itself would give 1010.
    const double angle = std::asin(1.01 * std::sin(std::atan(1.0)));
    const cv::Point2d q = model.apply(1, info);
    // The translation is taken off first because the model adds it last, after scale and rotation.
    EXPECT_NEAR(cv::norm(q - cv::Point2d(0.5, 0)), 1000.0 * std::tan(angle), 1e-9);
    EXPECT_NEAR(std::atan2(q.y, q.x - 0.5), 0.01, 1e-12);
    EXPECT_EQ(model.apply(0, info), cv::Point2d(0.5, 0));
    // Within 5e-6 of the centre (r in thousands) the factor is 1.
    const cv::Point2d n = model.apply(3, info);
    EXPECT_NEAR(n.x, 0.5 + 3e-3 * std::cos(0.01), 1e-9);

    // The fit recovers the parameters from model-generated targets.
    std::vector<cv::Point2f> grid, targets;
    for (int y = -5; y <= 5; ++y)
        for (int x = -5; x <= 5; ++x)
            grid.emplace_back(x * 60.f, y * 50.f);
    // The lattice already holds (0, 0) in its middle, so the centre is now in the list twice, once
    // at index 0.
    grid.insert(grid.begin(), cv::Point2f(0, 0));
    const WavelengthCompensationFit g(grid);
    CompInfo truth;
    truth.scale = 1.004;
    truth.setRotation(-0.003);
    truth.translation[0] = 0.3;
    truth.translation[1] = -0.2;
    // The targets are stored as floats, so the fit can return the parameters only to within the
    // tolerances below.
    g.applyAll(truth, targets);
    const CompInfo fitted = g.fit(targets, CompInfo::identity(), {});
    EXPECT_NEAR(fitted.scale, 1.004, 1e-7);
    EXPECT_NEAR(fitted.rotation, -0.003, 1e-7);
    EXPECT_NEAR(fitted.translation[0], 0.3, 1e-5);
    EXPECT_NEAR(fitted.translation[1], -0.2, 1e-5);

    // A model over some of the points, by index, keeps the centre and places
    // them as the whole model does.
    const std::vector<int> some{7, 0, 120, 7};
    // The list starts with index 7, so the centre has to come from the whole model and not from
    // the first point chosen. Index 7 is given twice and must stay twice.
    const WavelengthCompensationFit subsetModel(g, some);
    ASSERT_EQ(subsetModel.size(), some.size());
    EXPECT_EQ(subsetModel.centre(), g.centre());
    for (std::size_t k = 0; k < some.size(); ++k)
        EXPECT_EQ(subsetModel.apply(k, truth), g.apply(static_cast<std::size_t>(some[k]), truth)) << k;
}

// The compensated projector coordinates always follow the beam table in use:
// all beams, the bright ones, and a table given later.
TEST(Compensation, StateAppliesToTheBeamTableInUse)
{
    auto r = world().makeReconstructor();
    CompInfo info;
    info.scale = 1.002;
    info.setRotation(0.001);
    info.translation[0] = 0.25;
    const auto expectOn = [&](const std::vector<cv::Point2f>& beams, const char* what) {
        // The state is absolute. The same info is set again for each table, and the result must
        // equal one application to the raw beams, not one on top of the last.
        ASSERT_TRUE(r.updateProjectorPtsToPatternCompensationState(info)) << what;
        std::vector<cv::Point2f> moved, expected;
        r.get_coordinatesPro0(moved);
        WavelengthCompensationFit(beams).applyAll(info, expected);
        EXPECT_EQ(moved, expected) << what;
    };
    // Column 0 is the brightness, columns 1 and 2 the position. Order and rounding to float
    // matter, as the lists are compared for exact equality.
    const auto coordinates = [](const cv::Mat& table, bool brightOnly) {
        std::vector<cv::Point2f> out;
        for (int i = 0; i < table.rows; ++i)
            if (!brightOnly || table.at<double>(i, 0) > 0.5)
                out.emplace_back(static_cast<float>(table.at<double>(i, 1)), static_cast<float>(table.at<double>(i, 2)));
        return out;
    };
    const cv::Mat& table = world().pattern.beams;
    expectOn(coordinates(table, false), "all beams");
    r.useBrightOnly(true);
    expectOn(coordinates(table, true), "bright beams");
    r.useBrightOnly(false);
    expectOn(coordinates(table, false), "all beams again");
    // rowRange shares its data with the pattern that all tests use; without the clone the two
    // shifts below would alter it for them as well.
    cv::Mat other = table.rowRange(0, 5000).clone();
    other.col(1) += 3.0;
    other.col(2) -= 2.0;
    ASSERT_TRUE(r.set_LaserBeamsFromCalib(other));
    expectOn(coordinates(other, false), "a later table");

    // Taking a beam table keeps the state in effect (it used to fall back to no compensation).
    ASSERT_TRUE(r.set_LaserBeamsFromCalib(table));
    const CompInfo kept = r.accumulatedWavelengthCompInfo();
    EXPECT_DOUBLE_EQ(kept.scale, 1.002);
    EXPECT_DOUBLE_EQ(kept.translation[0], 0.25);
    std::vector<cv::Point2f> moved, expected;
    r.get_coordinatesPro0(moved);
    WavelengthCompensationFit(coordinates(table, false)).applyAll(info, expected);
    EXPECT_EQ(moved, expected);
}

// A drift of a few tenths of a pattern unit at the rim exceeds the matching
// tolerance; the search brings the state close and the passes refine it.
TEST(Compensation, SmallDriftIsRecoveredInTwoPasses)
{
    const auto frame = world().project(planeAt(1.0), drift(1.003, 0.15, -0.1), 0.05);
    ReconstructorSettings s;
    s.projectorAutoCompensationLimit = 1e-9;  // both passes run
    auto r = world().makeReconstructor(s);
    std::vector<cv::Point3f> pts;
    std::vector<std::int32_t> flags;
    // Read beforehand because the count belongs to the process; only the difference says something
    // about this call.
    const int calls = Reconstructor_laserdots_3D::compensatedCallCount();
    testing::internal::CaptureStderr();
    r.triangulatePoints(frame.dots0, frame.dots1, pts, flags, true);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(logged(log, " deep wavelength search: dots0 ")) << log;
    // Both passes together count as one call.
    EXPECT_EQ(Reconstructor_laserdots_3D::compensatedCallCount(), calls + 1);
    EXPECT_NEAR(r.accumulatedScaleCorrection(), 1.003, 1e-4);
    EXPECT_NEAR(r.accumulatedTranslationCorrection()[0], 0.15, 0.05);
    EXPECT_NEAR(r.accumulatedTranslationCorrection()[1], -0.1, 0.05);
    // A normal frame keeps the state.
    r.triangulatePoints(frame.dots0, frame.dots1, pts, flags, false);
    EXPECT_NEAR(r.accumulatedScaleCorrection(), 1.003, 1e-4);
}

TEST(Compensation, RotationKeepsItsSenseWithoutTheRefinement)
{
    // Both signs are tried because a reversed sense would end 8e-4 away from the drift, where
    // 1.5e-4 is allowed.
    for (const double rotation : {4e-4, -4e-4}) {
        const auto frame = world().project(planeAt(1.0), drift(1.0, 0, 0, rotation), 0.02);
        ReconstructorSettings s;
        s.wlcLevmar = false;
        s.projectorAutoCompensationLimit = 1e-9;
        auto r = world().makeReconstructor(s);
        std::vector<cv::Point3f> pts;
        std::vector<std::int32_t> flags;
        r.triangulatePoints(frame.dots0, frame.dots1, pts, flags, false);
        EXPECT_NEAR(r.accumulatedRotationCorrection(), rotation, 1.5e-4) << rotation;
    }
}

TEST(Compensation, DeepSearchRecoversALargeScale)
{
    const auto frame = world().project(planeAt(1.0), drift(1.01, 0, 0), 0.05);
    // The baseline gets its own reconstructor, so that nothing it learns from the frame helps the
    // deep search below.
    auto plain = world().makeReconstructor();
    std::vector<cv::Point3f> pts;
    std::vector<std::int32_t> flags;
    plain.triangulatePoints(frame.dots0, frame.dots1, pts, flags, false);
    // Saved now because pts is used again for the second run.
    const std::size_t without = pts.size();

    auto r = world().makeReconstructor();
    r.triangulatePoints(frame.dots0, frame.dots1, pts, flags, true);
    EXPECT_NEAR(r.accumulatedScaleCorrection(), 1.01, 1e-3);
    // The added 100 keeps the check meaningful when the plain run finds next to nothing: after 0
    // points, a single one would already be more than double.
    EXPECT_GT(pts.size(), 2 * without + 100);
}

TEST(Compensation, SuspiciousScaleIsRefused)
{
    auto r = world().makeReconstructor();
    std::vector<cv::Point2f> before, after;
    r.get_coordinatesPro0(before);
    CompInfo info;
    info.scale = 1.06;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(r.updateProjectorPtsToPatternCompensationState(info));
    // NaN compares false with every bound, so a test for values outside a range would let it
    // through; it has to be refused as well.
    info.scale = std::nan("");
    EXPECT_FALSE(r.updateProjectorPtsToPatternCompensationState(info));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(logged(log, "Suspicious projector points scale of 1.060000 not set.")) << log;
    r.get_coordinatesPro0(after);
    // A refusal leaves both the coordinates and the accumulated state as they were.
    EXPECT_EQ(before, after);
    EXPECT_EQ(r.accumulatedScaleCorrection(), 1.0);
}

TEST(Compensation, MinimumPointCountBoundary)
{
    // With unique dots each pair gives exactly one point, which lets the test set the point count
    // by cutting the lists; the assertion on calculate_3D_data confirms it.
    const auto unique = uniqueDots(world().project(planeAt(1.0), drift(1.002, 0, 0), 0.05));
    ASSERT_GT(unique.dots0.size(), 312u);
    struct Case {
        int points;
        bool compensated;
        const char* log;
    };
    // Going by the message, 311 points leave 249 for the estimate, which is too few; one point
    // more is enough.
    for (const Case c : {Case{311, false, " cannot compensate with 249 points"}, Case{312, true, "wlcomp: scale:"}}) {
        ReconstructorSettings s;
        // With the automatic compensation off, the direct call to compensatePatternErrors is what
        // may move the pattern between the two readings.
        s.projectorAutoCompensation = 0;
        auto r = world().makeReconstructor(s);
        const std::vector<cv::Point2f> d0(unique.dots0.begin(), unique.dots0.begin() + c.points);
        const std::vector<cv::Point2f> d1(unique.dots1.begin(), unique.dots1.begin() + c.points);
        r.set_coordinates(d0, d1);
        ASSERT_EQ(static_cast<int>(r.calculate_3D_data().size()), c.points);
        std::vector<cv::Point2f> before, after;
        r.get_coordinatesPro0(before);
        testing::internal::CaptureStderr();
        const double shift = r.compensatePatternErrors();
        const std::string log = testing::internal::GetCapturedStderr();
        r.get_coordinatesPro0(after);
        EXPECT_TRUE(logged(log, c.log)) << c.points << log;
        // The return value tells the outcomes apart: above 0 when the pattern was moved, otherwise
        // not.
        EXPECT_EQ(shift > 0, c.compensated) << c.points;
        EXPECT_EQ(before != after, c.compensated) << c.points;
    }
}

TEST(Compensation, PendingCompensationIsAppliedAndEndsThePasses)
{
    const auto frame = world().project(planeAt(1.0), drift(1.002, 0, 0), 0.05);
    auto r = world().makeReconstructor();
    CompInfo next;
    // Chosen to differ from the frame's own drift of 1.002, so that the final state shows which of
    // the two was taken.
    next.scale = 1.001;
    next.translation[1] = 0.2;
    r.setNextWavelengthComp(next);
    std::vector<cv::Point3f> pts;
    std::vector<std::int32_t> flags;
    testing::internal::CaptureStderr();
    r.triangulatePoints(frame.dots0, frame.dots1, pts, flags, false);
    const std::string log = testing::internal::GetCapturedStderr();
    // The state given beforehand wins, although the pass also logs an estimate of its own.
    EXPECT_DOUBLE_EQ(r.accumulatedScaleCorrection(), 1.001);
    EXPECT_DOUBLE_EQ(r.getLastTranslation()[1], 0.2);
    // One pass only: one re-estimation.
    std::size_t count = 0;
    // Each search resumes one character after the last hit, so every occurrence is counted once.
    for (std::size_t at = log.find("wlcomp: scale:"); at != std::string::npos; at = log.find("wlcomp: scale:", at + 1))
        ++count;
    EXPECT_EQ(count, 1u);
}

TEST(Compensation, OffLeavesTheCounterAndThePattern)
{
    const auto frame = world().project(planeAt(1.0), drift(1.003, 0, 0), 0.05);
    ReconstructorSettings s;
    s.projectorAutoCompensation = 0;
    auto r = world().makeReconstructor(s);
    std::vector<cv::Point3f> pts;
    std::vector<std::int32_t> flags;
    const int calls = Reconstructor_laserdots_3D::compensatedCallCount();
    r.triangulatePoints(frame.dots0, frame.dots1, pts, flags, false);
    // A call without compensation is not counted, so it brings the deep search of every tenth call
    // no nearer.
    EXPECT_EQ(Reconstructor_laserdots_3D::compensatedCallCount(), calls);
    EXPECT_EQ(r.accumulatedScaleCorrection(), 1.0);
    // Matching still works on the drifted frame, only without correction.
    EXPECT_FALSE(pts.empty());
}

// Every tenth compensated triangulation of the process (the counter starts
// at 0 for each test) searches deep when the reconstructor's previous frame
// gave at most a quarter as many points as there are dots; one after a rich
// frame does not.
TEST(Compensation, EveryTenthCallAfterAPoorFrameSearchesDeep)
{
    const auto frame = world().project(planeAt(1.0), drift(1.002, 0, 0), 0.05);
    std::vector<cv::Point3f> pts;
    std::vector<std::int32_t> flags;
    const auto deepSearches = [&](Reconstructor_laserdots_3D& r) {
        testing::internal::CaptureStderr();
        r.triangulatePoints(frame.dots0, frame.dots1, pts, flags, false);
        return logged(testing::internal::GetCapturedStderr(), " deep wavelength search: dots0 ");
    };
    // The call numbers below are absolute, so the test holds only if the count starts at 0.
    ASSERT_EQ(Reconstructor_laserdots_3D::compensatedCallCount(), 0);
    std::vector<int> deep;
    for (int call = 0; call < 11; ++call) {
        // A new reconstructor has 0 previous points, which is at most a quarter of any number of
        // dots, so each of these calls counts as following a poor frame.
        auto fresh = world().makeReconstructor();  // no previous points
        if (deepSearches(fresh)) deep.push_back(call);
    }
    // Counting from 0, the tenth call is number 9; the calls before it and number 10 after it
    // search normally.
    EXPECT_EQ(deep, std::vector<int>{9});

    // Calls 11 to 19 on one reconstructor: call 19 follows a rich frame.
    auto rich = world().makeReconstructor();
    for (int call = 11; call < 20; ++call) {
        EXPECT_FALSE(deepSearches(rich)) << call;
        // The opposite of a poor frame: with 10000 dots, 2500 points would still be poor and 2501
        // are not. Checked after each call, so that the frame before call 19 is known to be rich.
        ASSERT_GT(4 * pts.size(), frame.dots0.size()) << call;
    }
    EXPECT_EQ(Reconstructor_laserdots_3D::compensatedCallCount(), 20);
}

// A pattern that drifts a little from frame to frame: each frame's
// compensation brings the projector up to date beside the next frame's
// cameras, and every frame's points still join the true dots and lie on the
// plane (noise 0.05 px: the matching stays exact, the depth within a few
// tenths of a millimetre at 1 m).
TEST(Compensation, FollowsADriftFromFrameToFrame)
{
    auto r = world().makeReconstructor();
    std::vector<cv::Point3f> pts;
    std::vector<std::int32_t> flags;
    for (int n = 0; n <= 6; ++n) {
        // k runs from 0 to 1, so each frame adds about 0.00033 to the scale and 0.017 to the shift
        // in x.
        const double k = n / 6.0;
        const auto frame = world().project(planeAt(1.0), drift(1.0 + 0.002 * k, 0.1 * k, -0.05 * k), 0.05,
                                           static_cast<unsigned>(n + 1));
        r.triangulatePoints(frame.dots0, frame.dots1, pts, flags, false);
        // Stops the test early, because an almost empty result could pass the checks on
        // correctness and depth below.
        ASSERT_GT(pts.size(), frame.dots0.size() * 3 / 4) << "frame " << n;
        EXPECT_GT(recon_test::correctFraction(r, frame), 0.999) << "frame " << n;
        double worst = 0.0;
        for (const cv::Point3f& p : pts) worst = std::max(worst, std::abs(p.z - 1.0));
        EXPECT_LT(worst, 0.002) << "frame " << n;
    }
    // The tolerance is smaller than one frame's step of 0.002 / 6 = 3.3e-4, so a state lagging one
    // whole frame behind would fail.
    EXPECT_NEAR(r.accumulatedScaleCorrection(), 1.002, 3e-4);
}
