// The 2-D tracker: the checked flow's refusals and pyramid entries, features
// carried between simulated views against the true point motion, and the
// pose prediction from the speed of the previous frames.
#include "src/Tracking/Feature2dLocatorPyrLK_SEQ.h"

#include "tests/support/TrackingWorld.h"

#include "TamLib/Models.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

using namespace tracking_test;
using Kyr::Tools::Feature2dLocatorPyrLK_SEQ;
using Kyr::Tools::FeatureFinderParams;
using Kyr::Tools::INVALID_POINT;
using Kyr::Tools::PointList;

namespace {

// A grey pyramid as the colour data builds it, of an image moved by (dx, dy).
std::vector<cv::Mat> pyramidOf(const cv::Mat& bgr, double dx, double dy)
{
    cv::Mat moved;
    const cv::Matx23d shift(1, 0, dx, 0, 1, dy);
    cv::warpAffine(bgr, moved, shift, bgr.size(), cv::INTER_CUBIC, cv::BORDER_REFLECT);
    KyrData::ColorData c;
    c.colorImg() = moved;
    c.pyramid(0, kPyramidLevels, kPyramidWindow);
    return c.pyramid();
}

class FlowCheckTest : public SimWorldTest {
protected:
    void SetUp() override
    {
        const cv::Mat image = world.vga.render(world.scene, world.pose(20), SimWorld::exactExposure()).image;
        prev = pyramidOf(image, 0, 0);
        next = pyramidOf(image, 3.0, 2.0);
        cv::goodFeaturesToTrack(SimWorld::grey(image)(cv::Rect(60, 60, 520, 360)), corners, 40, 0.02, 15);
        for (auto& c : corners) c += cv::Point2f(60, 60);
    }
    int track(const PointList& from, PointList& to, int entry, int maxLevel, int window = 27, double back = 0.3) const
    {
        return resultNumber(Feature2dLocatorPyrLK_SEQ::trackPyrLK(prev, next, from, to, entry, maxLevel,
                                                                  cv::Size(window, window), back, 17.0));
    }
    std::vector<cv::Mat> prev, next;
    PointList corners;
};

} // namespace

TEST_F(FlowCheckTest, RefusesInputItCannotTrack)
{
    ASSERT_GE(corners.size(), 20u);
    const PointList two(2, cv::Point2f(100, 100));
    const auto allLost = [](const PointList& points) {
        return std::all_of(points.begin(), points.end(), [](const cv::Point2f& p) { return p == INVALID_POINT; });
    };
    // Each refusal leaves the guesses marked lost: none may pass for a tracked point.
    const struct {
        const char* what;
        std::size_t guesses;
        int entry, maxLevel, window;
        double back;
    } refusals[] = {
        {"lengths differ", 3, 0, 4, 27, 0.3},
        {"negative level count", 2, 0, -1, 27, 0.3},
        {"window narrower than 3", 2, 0, 4, 2, 0.3},
        {"negative backward distance", 2, 0, 4, 27, -0.1},
        {"backward distance not a number", 2, 0, 4, 27, std::nan("")},
        {"entry above the level count", 2, 4, 2, 27, 0.3},
        {"an odd entry is a derivative image", 2, 1, 4, 27, 0.3},
        {"an entry the pyramids do not hold", 2, 40, 40, 27, 0.3},
    };
    for (const auto& r : refusals) {
        PointList out(r.guesses, cv::Point2f(100, 100));
        EXPECT_EQ(track(two, out, r.entry, r.maxLevel, r.window, r.back), 168) << r.what;
        EXPECT_EQ(out.size(), r.guesses) << r.what;
        EXPECT_TRUE(allLost(out)) << r.what;
    }
    PointList none, out = two;
    EXPECT_EQ(track(none, none, 0, 4), 168); // empty lists
    EXPECT_EQ(resultNumber(Feature2dLocatorPyrLK_SEQ::trackPyrLK({}, next, two, out, 0, 4, cv::Size(27, 27), 0.3, 17.0)),
              168);
    EXPECT_TRUE(allLost(out)) << "no pyramid";
    // A window wider than the pyramids' border makes OpenCV throw: a failed
    // flow with a log line, every point lost, nothing thrown.
    Tam::Models::clearLog();
    out = corners;
    EXPECT_EQ(track(corners, out, 0, 4, 61), 168);
    EXPECT_TRUE(allLost(out));
    int failures = 0;
    for (const auto& l : Tam::Models::logLines())
        failures += l.level == 1 && l.text.stringAnsi().find("Forward-backward flow failed") != std::string::npos;
    EXPECT_EQ(failures, 1);
}

TEST_F(FlowCheckTest, TracksTheMotionOnFullAndHalfResolutionEntries)
{
    // Entry 2 works on the half image: coordinates are halved before the flow
    // and doubled after it, so both entries find the same motion.
    for (const int entry : {0, 2}) {
        PointList from = corners, to = corners;
        from[0] = INVALID_POINT; // a lost point stays lost
        to[0] = INVALID_POINT;
        from[1] = cv::Point2f(std::nanf(""), 50.0f);
        ASSERT_EQ(track(from, to, entry, 4), 0) << entry;
        EXPECT_EQ(to[0], INVALID_POINT);
        EXPECT_EQ(to[1], INVALID_POINT);
        int kept = 0;
        for (std::size_t i = 2; i < to.size(); ++i) {
            if (to[i] == INVALID_POINT) continue;
            ++kept;
            // Within 0.1 px at full resolution; the half image loses detail (0.25 px).
            EXPECT_NEAR(to[i].x, from[i].x + 3.0, entry ? 0.25 : 0.1) << entry << " " << i;
            EXPECT_NEAR(to[i].y, from[i].y + 2.0, entry ? 0.25 : 0.1) << entry << " " << i;
        }
        EXPECT_GE(kept, static_cast<int>(to.size()) - 4) << entry;
    }
}

TEST_F(FlowCheckTest, BackwardCheckRejectsPointsThatDoNotReturn)
{
    // Tracked into an unrelated image, the points wander and do not come back.
    const cv::Mat other = world.vga.render(world.scene, world.pose(150), SimWorld::exactExposure()).image;
    const std::vector<cv::Mat> unrelated = pyramidOf(other, 0, 0);
    PointList to = corners;
    ASSERT_EQ(
        resultNumber(Feature2dLocatorPyrLK_SEQ::trackPyrLK(prev, unrelated, corners, to, 0, 4, cv::Size(27, 27), 0.3, 17.0)),
        0);
    int kept = 0;
    for (const auto& p : to) kept += p != INVALID_POINT;
    EXPECT_LT(kept, static_cast<int>(corners.size()) / 4);
}

// A pair of consecutive path frames (8 per second): features found in the
// first are carried into the second and compared with where their surface
// points truly appear.
TEST(TrackerOnSimulatedPair, TracksNearlyAllFeaturesWithinATenthOfAPixel)
{
    for (const int first : {20, 60}) {
        TrackingWorld w;
        const auto A = w.addPathFrame(first, 1);
        const auto B = w.addPathFrame(first + 1, 2);
        FeatureFinderParams params;
        params.qualityLevel = 0.01; // as before the 3-D start
        ASSERT_EQ(Feature2dLocatorPyrLK_SEQ::findNewFeatures(params, w.sequence, A), 0);
        ASSERT_EQ(w.sequence->featuresOf(A).size(), 200u);
        w.recordTruth(A);

        Feature2dLocatorPyrLK_SEQ::propagateFeatures(w.sequence, A, B);
        Feature2dLocatorPyrLK_SEQ locator;
        EXPECT_EQ(locator.locate(w.sequence, A, B), 0);
        const TrackingWorld::Score s = w.score(B);
        RecordProperty("tracked_" + std::to_string(first), std::to_string(s.tracked) + "/" + std::to_string(s.expected));
        std::printf("pair %d->%d: %d of %d tracked (%.1f %%), %d wrong, EPE mean %.4f px, p95 %.4f px\n", first,
                    first + 1, s.tracked, s.expected, 100.0 * s.share(), s.wrong, s.meanError, s.p95Error);
        EXPECT_GE(s.expected, 190) << first;
        EXPECT_GE(s.share(), 0.95) << first;
        EXPECT_LE(s.wrong, 2) << first;
        EXPECT_LT(s.meanError, 0.1) << first;
    }
}

// --- pose prediction ---------------------------------------------------------

namespace {

class PosePrediction : public ::testing::Test {
protected:
    SmartPtr<Tam::Frame> frame(std::uint32_t index, std::uint64_t ms, bool posed, double x = 0.0, double kappaDeg = 0.0)
    {
        SmartPtr<Tam::Frame> f(new Tam::Frame());
        f->init();
        f->index(index);
        f->timestamp(ms);
        if (posed) {
            f->position(x, 0.5 * x, 0.0, 0.0, 0.0, kappaDeg * std::numbers::pi / 180.0);
            f->flags(Tam::PoseValid);
        }
        sequence->add(f);
        return f;
    }
    SmartPtr<Tam::Sequence> sequence = [] {
        SmartPtr<Tam::Sequence> s(new Tam::Sequence());
        s->init();
        return s;
    }();
    Feature2dLocatorPyrLK_SEQ locator;
};

} // namespace

TEST_F(PosePrediction, ExtrapolatesDampedFromTheSpeedOfTheFramesBefore)
{
    // R two steps before P, 50 ms per step: factor 0.05 / 0.10 x 0.7 = 0.35.
    frame(1, 1000, true, 0.0);
    frame(2, 1050, true, 0.8); // P's predecessor must have a pose; the one before it is R
    const auto P = frame(3, 1100, true, 1.0);
    const auto C = frame(4, 1150, false);
    ASSERT_EQ(locator.predict3DPoseFromSpeed(sequence, P, C), 0);
    EXPECT_TRUE(C->flags() & Tam::PosePredicted);
    EXPECT_FALSE(C->flags() & Tam::PoseValid);
    EXPECT_NEAR(C->position().x, 1.35, 1e-9);
    EXPECT_NEAR(C->position().y, 0.675, 1e-9);

    // Only the predecessor posed: it is the reference, factor 0.7.
    sequence = SmartPtr<Tam::Sequence>(new Tam::Sequence());
    sequence->init();
    frame(1, 1000, false);
    frame(2, 1050, true, 0.0);
    const auto P2 = frame(3, 1100, true, 1.0);
    const auto C2 = frame(4, 1150, false);
    ASSERT_EQ(locator.predict3DPoseFromSpeed(sequence, P2, C2), 0);
    EXPECT_NEAR(C2->position().x, 1.7, 1e-9);
}

TEST_F(PosePrediction, ContinuesATurnThroughHalfACircle)
{
    frame(1, 1000, true, 0.0, 179.0);
    const auto P = frame(2, 1100, true, 0.0, -179.0);
    const auto C = frame(3, 1200, false);
    ASSERT_EQ(locator.predict3DPoseFromSpeed(sequence, P, C), 0);
    // R's angle is taken as -181 degrees: C turns on by 2 x 0.7 degrees.
    const double kappa = C->angles().z * 180.0 / std::numbers::pi;
    const double expected = -179.0 + 2.0 * 0.7;
    EXPECT_NEAR(std::remainder(kappa - expected, 360.0), 0.0, 1e-6) << kappa;
}

TEST_F(PosePrediction, RefusesImplausibleTimesAndFrames)
{
    struct Case {
        const char* what;
        std::uint32_t iR, iP, iC;
        std::uint64_t tR, tP, tC;
        std::uint32_t flagsP;
        int expected;
    };
    const Case cases[] = {
        {"plausible", 1, 2, 3, 1000, 1100, 1200, Tam::PoseValid, 0},
        {"gaps 1 and 5", 1, 2, 7, 1000, 1100, 1600, Tam::PoseValid, 1},
        {"gaps 1 and 4", 1, 2, 6, 1000, 1100, 1500, Tam::PoseValid, 0},
        {"0.2 s per step", 1, 2, 3, 1000, 1200, 1300, Tam::PoseValid, 1},
        {"0.01 s per step", 1, 2, 3, 1000, 1010, 1100, Tam::PoseValid, 1},
        {"C 0.2 s after P", 1, 2, 3, 1000, 1100, 1300, Tam::PoseValid, 1},
        {"equal times of R and P", 1, 2, 3, 1000, 1000, 1100, Tam::PoseValid, 1},
        {"C before P", 1, 2, 3, 1000, 1100, 1050, Tam::PoseValid, 1},
        {"P a finder frame", 1, 2, 3, 1000, 1100, 1200, Tam::PoseValid | Tam::FinderFrame, 1},
        {"P without pose", 1, 2, 3, 1000, 1100, 1200, 0, 1},
    };
    for (const Case& c : cases) {
        sequence = SmartPtr<Tam::Sequence>(new Tam::Sequence());
        sequence->init();
        frame(c.iR, c.tR, true, 0.0);
        const auto P = frame(c.iP, c.tP, true, 1.0);
        P->flags(c.flagsP);
        const auto C = frame(c.iC, c.tC, false);
        EXPECT_EQ(locator.predict3DPoseFromSpeed(sequence, P, C), c.expected) << c.what;
        EXPECT_EQ((C->flags() & Tam::PosePredicted) != 0, c.expected == 0) << c.what;
    }
}

TEST_F(PosePrediction, LeavesAPosedFrameAndProjectsWithItsPose)
{
    frame(1, 1000, true, 0.0);
    const auto P = frame(2, 1100, true, 0.0);
    const auto C = frame(3, 1200, true, 0.0);
    EXPECT_EQ(locator.predict3DPoseFromSpeed(sequence, P, C), 0);
    EXPECT_FALSE(C->flags() & Tam::PosePredicted);
    EXPECT_EQ(C->position().x, 0.0);

    // Projection through the sequence's camera sensor.
    TrackingWorld w;
    const auto C2 = w.addFrame(w.world.pose(0), 1, 1000);
    w.setTruePose(*C2);
    SmartPtr<Tam::Target> known(new Tam::Target()), unknown(new Tam::Target()), own(new Tam::Target());
    for (auto* t : {&known, &unknown, &own}) {
        (*t)->init();
        w.sequence->add(*t);
    }
    known->flags(Tam::TargetFlag::Valid);
    const Vek_1_1::Vec3d<double> onAxis = C2->from({0.0, 0.0, 1.0}); // a point 1 m ahead of the camera
    known->position(onAxis);
    SmartPtr<Tam::Target> behind(new Tam::Target());
    behind->init();
    w.sequence->add(behind);
    std::vector<SmartPtr<Tam::Feature>> features;
    for (auto* t : {&known, &unknown, &own, &behind}) {
        SmartPtr<Tam::Feature> f(new Tam::Feature());
        f->init();
        f->position({5.0, 5.0});
        w.sequence->add(f, C2, *t);
        features.push_back(f);
    }
    features[2]->flags(Tam::FeatureFlag::Has3D); // its own point, though its target has none
    features[2]->position3D({0.1, 0.0, 1.0});
    features[3]->flags(Tam::FeatureFlag::Has3D); // a point behind the camera has no image
    features[3]->position3D({0.1, 0.0, -1.0});
    Kyr::Tools::TargetList placed;
    ASSERT_EQ(Feature2dLocatorPyrLK_SEQ::predictFeaturesFrom3D(w.sequence, C2, placed), 0);
    EXPECT_EQ(placed.size(), 2u);
    std::vector<cv::Point2d> expected;
    w.rig.color->projectPoints(std::vector<cv::Point3d>{{0, 0, 1}, {0.1, 0, 1}}, expected, true, true);
    EXPECT_NEAR(features[0]->position().x, expected[0].x, 1e-6);
    EXPECT_NEAR(features[0]->position().y, expected[0].y, 1e-6);
    EXPECT_EQ(features[1]->position().x, 5.0); // no 3-D point: unchanged
    EXPECT_NEAR(features[2]->position().x, expected[1].x, 1e-6);
    EXPECT_EQ(features[3]->position().x, 5.0);
    EXPECT_FALSE(features[0]->flags() & Tam::FeatureFlag::Valid); // the flow decides
}
