// The tools of the central-beam search: holes in the bright lattice,
// re-aiming the projector, the point-symmetry test and its decision.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "src/Projector/MissingCentralBeam.h"
#include "src/Projector/SymmetryDecision.h"
#include "tests/src/Projector/ProjectorFixture.h"
#include "tests/support/ReconstructionFixture.h"

using namespace projector_test;
using namespace Kyr::Projector;
using recon_test::logged;

namespace {

// The bright lattice's place (i, j): 25 px along the axes turned by 6 degrees.
cv::Point2f latticePlace(int i, int j, cv::Point2f origin = {0, 0})
{
    const double a = 6.0 * std::numbers::pi / 180.0;
    return origin + cv::Point2f(static_cast<float>(25.0 * (i * std::cos(a) + j * std::sin(a))),
                                static_cast<float>(25.0 * (-i * std::sin(a) + j * std::cos(a))));
}

std::vector<cv::Point2f> patch(int half, cv::Point2f origin = {0, 0})
{
    std::vector<cv::Point2f> out;
    for (int j = -half; j <= half; ++j)
        for (int i = -half; i <= half; ++i)
            out.push_back(latticePlace(i, j, origin));
    return out;
}

void removePlace(std::vector<cv::Point2f>& list, cv::Point2f place)
{
    list.erase(std::remove_if(list.begin(), list.end(), [&](cv::Point2f p) { return cv::norm(p - place) < 1e-3; }),
               list.end());
}

} // namespace

TEST(MissingCentralBeam, HolesOfTheLattice)
{
    const cv::Point2f origin(3.0f, -2.0f);
    std::vector<cv::Point2f> full = patch(2, origin);
    EXPECT_EQ(tryFillMissingCentralBeam(full), 0);
    EXPECT_EQ(full.size(), 25u);

    std::vector<cv::Point2f> holed = patch(2, origin);
    removePlace(holed, origin);
    EXPECT_EQ(tryFillMissingCentralBeam(holed), 2);
    ASSERT_EQ(holed.size(), 25u);
    EXPECT_LT(cv::norm(holed.back() - origin), 0.5);

    // Two holes far apart in a 7 x 7 patch: one place each, in the order found.
    std::vector<cv::Point2f> two = patch(3);
    removePlace(two, latticePlace(-1, -1));
    removePlace(two, latticePlace(1, 1));
    EXPECT_EQ(tryFillMissingCentralBeam(two), 1);
    ASSERT_EQ(two.size(), 49u);
    EXPECT_LT(cv::norm(two[47] - latticePlace(-1, -1)), 0.5);
    EXPECT_LT(cv::norm(two[48] - latticePlace(1, 1)), 0.5);

    std::vector<cv::Point2f> one{{0, 0}}, none;
    EXPECT_EQ(tryFillMissingCentralBeam(one), 0);
    EXPECT_EQ(tryFillMissingCentralBeam(none), 0);
    EXPECT_TRUE(none.empty());
}

TEST(MissingCentralBeam, DirectionClasses)
{
    const double a6 = 6.0 * 3.14159 / 180.0;
    const cv::Point2f ax1(1.0f, static_cast<float>(-std::tan(a6))), ax2(static_cast<float>(std::tan(a6)), 1.0f);
    const double ten = 10.0 * std::numbers::pi / 180.0;
    struct Case {
        cv::Point2f d;
        int cls;
    };
    const Case cases[] = {
        {{25, 0}, 1},                                                                           // 6 degrees off
        {{-25, 0}, 1},                                                                          // the other way
        {{0, 25}, 2},                                                                           // the second axis
        {{static_cast<float>(25 * std::cos(ten)), static_cast<float>(25 * std::sin(ten))}, 0},  // 16 and 74 degrees
        {{0, 0}, 1},                                                                            // too short: angle 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(directionClass(c.d, ax1, ax2), c.cls) << c.d;
}

TEST(PointSymmetry, ReAimingTheProjector)
{
    VgProjector run(pinholeProjector(1000, 1000, {0.01, 0.02, 0.03}), optionStore());
    for (const cv::Vec2d& f : {cv::Vec2d(1000, 1000), cv::Vec2d(800, 1200)}) {
        const VgProjector::SensorPtr s = pinholeProjector(f[0], f[1], {0.01, 0.02, 0.03});
        s->setExtrinsicParameters(cv::Mat(cv::Vec3d(0.1, -0.2, 0.05)), cv::Mat(cv::Vec3d(0.5, 0.6, 0.7)));
        EXPECT_EQ(run.rotateProjectorToCenter(cv::Point2f(0, 0), s), 0);
        EXPECT_LT(cv::norm(cv::Mat(s->rotation()), cv::Mat::eye(3, 3, CV_64F)), 1e-15) << f;
        EXPECT_EQ(s->translation(), cv::Vec3d(0.5, 0.6, 0.7));
        // Aimed at an image point: its direction becomes the optical axis.
        const cv::Point2f p(120.0f, -80.0f);
        run.rotateProjectorToCenter(p, s);
        const double fm = (f[0] + f[1]) / 2.0;
        const cv::Vec3d axis = s->rotation() * cv::normalize(cv::Vec3d(p.x, p.y, fm));
        EXPECT_LT(cv::norm(axis - cv::Vec3d(0, 0, 1)), 1e-12);
    }
    // Without a sensor the run's own is re-aimed, its centre's translation kept.
    const cv::Vec3d t = run.getProjCal()->translation();
    run.rotateProjectorToCenter(cv::Point2f(50, 0), nullptr);
    EXPECT_GT(cv::norm(cv::Mat(run.getProjCal()->rotation()), cv::Mat::eye(3, 3, CV_64F)), 0.01);
    EXPECT_EQ(run.getProjCal()->translation(), t);
}

TEST(PointSymmetry, MirrorPartnersThroughTheCentre)
{
    // 60 opposite pairs of long beams about (0, 0), one pair on the vertical axis.
    std::vector<cv::Point2f> places;
    for (int k = 0; k < 59; ++k) {
        const cv::Point2f p(static_cast<float>(-300 + 5 * k), static_cast<float>(-150 + 7 * (k % 13)));
        places.push_back(p);
        places.push_back(-p);
    }
    places.push_back({0, 40});
    places.push_back({0, -40});
    // The beams named by their dots' records (a recalibration run), so that
    // beams closer than the search radius stay apart.
    const auto runWith = [](const std::vector<cv::Point2f>& at) {
        VgProjector run(pinholeProjector(), optionStore());
        run.initRecalibration(cv::Mat::zeros(static_cast<int>(at.size()), 4, CV_64F));
        for (std::size_t k = 0; k < at.size(); ++k) {
            const std::vector<cv::Point3f> dots = beamDots(at[k], 11, 0.3f, 1.2f);
            run.addPoints3d(dots, infos(dots.size(), 1.0f, static_cast<int>(k)));
        }
        return run;
    };
    VgProjector run = runWith(places);
    ASSERT_EQ(run.longBeams().size(), 120u);
    const VgProjector::SensorPtr before = run.getProjCal()->duplicate();
    int matches = 0;
    const double rms = run.getPointSymmetryRmsByCoordinate(nullptr, {0, 0}, matches);
    // Queried from the left members and from both on the axis: 59 + 2.
    EXPECT_EQ(matches, 61);
    EXPECT_LT(rms, 1e-3);
    EXPECT_EQ(run.step1PointsNumber(), 120);
    EXPECT_EQ(run.getProjCal()->rotation(), before->rotation()); // the test works on a duplicate
    // About a point 25 px aside the re-aimed projection leaves few partners.
    matches = 0;
    run.getPointSymmetryRmsByCoordinate(nullptr, {25, 0}, matches);
    EXPECT_LT(matches, 10);

    // A second beam within 1 px of one mirrored place: that query counts no partner.
    std::vector<cv::Point2f> crowded = places;
    crowded.push_back(-places[0] + cv::Point2f(0.0f, 0.6f));
    VgProjector crowd = runWith(crowded);
    matches = 0;
    testing::internal::CaptureStderr();
    crowd.getPointSymmetryRmsByCoordinate(nullptr, {0, 0}, matches);
    EXPECT_TRUE(logged(testing::internal::GetCapturedStderr(), "More than one neighbor at symmetry test found. Should not happen!"));
    EXPECT_EQ(matches, 60);

    // Fewer than 100 long beams: -1, matches as they were, the count kept.
    VgProjector few = runWith(std::vector<cv::Point2f>(places.begin(), places.begin() + 98));
    matches = 7;
    EXPECT_EQ(few.getPointSymmetryRmsByCoordinate(nullptr, {0, 0}, matches), -1.0);
    EXPECT_EQ(matches, 7);
    EXPECT_EQ(few.step1PointsNumber(), 98);
}

TEST(SymmetryDecision, CountsTable)
{
    const auto records = [](std::vector<int> counts) {
        std::vector<SymmetryRecord> r;
        for (std::size_t i = 0; i < counts.size(); ++i)
            r.push_back({static_cast<int>(i), 0.3, counts[i]});
        return r;
    };
    struct Case {
        std::vector<int> counts;
        int best, second;
        float ratio;
        bool tooFew, accepted;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {{100, 500, 400}, 1, 2, 1.25f, false, false},
        {{90, 90}, 1, 0, 1.0f, false, false},
        {{79, 26}, 0, 1, 79.0f / 26.0f, true, false},
        {{85}, 0, -1, inf, false, true},
        {{0, 300, 120, 150}, 1, 3, 2.0f, false, true},
        {{0, 0}, 1, 0, 0.0f, true, false},
        {{}, -1, -1, 0.0f, true, false},
    };
    for (const Case& c : cases) {
        const SymmetryDecision d = decideBySymmetry(records(c.counts));
        EXPECT_EQ(d.best, c.best) << testing::PrintToString(c.counts);
        EXPECT_EQ(d.second, c.second) << testing::PrintToString(c.counts);
        EXPECT_EQ(d.ratio, c.ratio) << testing::PrintToString(c.counts);
        EXPECT_EQ(d.tooFew(), c.tooFew) << testing::PrintToString(c.counts);
        EXPECT_EQ(d.accepted(), c.accepted) << testing::PrintToString(c.counts);
    }
    // The diagnostic table: decimal commas, failed tests left out.
    const std::vector<cv::Point2f> candidates{{1.5f, -2.25f}, {3, 4}};
    EXPECT_EQ(symmetryTableText({{0, 0.25, 120}, {1, -1.0, 0}}, candidates),
              "beamId;x;y;rms;matches\n0;1,500000;-2,250000;0,250000;120\n");
}
