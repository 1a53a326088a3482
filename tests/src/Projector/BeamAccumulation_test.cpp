// Sorting dots into beams, the beam search's grid against the plain scan,
// and the projector position from the beam lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "src/Base/VgCalibrationReport.h"
#include "tests/src/Projector/ProjectorFixture.h"
#include "tests/support/ReconstructionFixture.h"
#include "tests/support/ScratchFolder.h"

using namespace projector_test;
using recon_test::logged;

TEST(BeamAccumulation, RunningMeanLongBeamsAndTheFirstBeamWithinTheRadius)
{
    VgProjector run = stepOneRun(pinholeProjector());
    // The first dot sets the position exactly, the second moves it halfway.
    run.addPoints3d({dotAt({10.0f, 20.0f}, 0.5f)}, infos(1));
    ASSERT_EQ(run.usedBeams().size(), 1u);
    EXPECT_EQ(run.usedBeams()[0].x, 10.0f);
    EXPECT_EQ(run.usedBeams()[0].y, 20.0f);
    run.addPoints3d({dotAt({12.0f, 20.0f}, 0.6f)}, infos(1));
    EXPECT_FLOAT_EQ(run.usedBeams()[0].x, 11.0f);
    EXPECT_EQ(run.usedBeams()[0].useCount, 2);

    // A beam becomes long with its 11th dot when its depths span more than 0.7 m.
    struct Case {
        int dots;
        float z0, z1;
        bool isLong;
    };
    const Case cases[] = {{10, 0.3f, 1.3f, false}, {11, 0.3f, 1.3f, true}, {11, 0.3f, 0.95f, false}, {30, 0.4f, 1.0f, false}};
    for (const Case& c : cases) {
        VgProjector r = stepOneRun(pinholeProjector());
        for (const cv::Point3f& d : beamDots({-100.0f, 50.0f}, c.dots, c.z0, c.z1))
            r.addPoints3d({d}, infos(1));
        ASSERT_EQ(r.usedBeams().size(), 1u);
        EXPECT_EQ(r.usedBeams()[0].isLong, c.isLong) << c.dots << " dots over " << c.z1 - c.z0 << " m";
        EXPECT_EQ(r.longBeams().size(), c.isLong ? 1u : 0u);
    }

    // Beams at x = 0 and x = 4: a dot at 2.5 joins the first although the
    // second is nearer (the first moves to 1.25); one at 4.5 is beyond its radius.
    VgProjector r = stepOneRun(pinholeProjector());
    r.addPoints3d({dotAt({0, 0}, 0.5f), dotAt({4, 0}, 0.5f)}, infos(2));
    r.addPoints3d({dotAt({2.5f, 0}, 0.6f)}, infos(1));
    EXPECT_EQ(r.getUseCount(0), 2);
    EXPECT_EQ(r.getUseCount(1), 1);
    r.addPoints3d({dotAt({4.5f, 0}, 0.6f)}, infos(1));
    EXPECT_EQ(r.getUseCount(1), 2);
    EXPECT_EQ(r.getUseCount(2), 0); // beyond the list
    EXPECT_EQ(r.getUseCount(-1), 0);
}

TEST(BeamAccumulation, BrightnessFilterOfTheBrightSteps)
{
    VgProjector run = stepOneRun(pinholeProjector());
    // Mean 13 / 9: the dot of 5 is above twice the mean and is left out.
    std::vector<cv::Point3f> dots;
    std::vector<Info> records;
    for (int i = 0; i < 9; ++i) {
        dots.push_back(dotAt({30.0f * i, 0}, 0.5f));
        records.push_back({-1, 1.0f, i == 4 ? 5.0f : 1.0f});
    }
    run.addPoints3d(dots, records);
    EXPECT_EQ(run.usedBeams().size(), 8u);
    // A frame whose records do not match its dots is left out.
    testing::internal::CaptureStderr();
    run.addPoints3d(dots, infos(3));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(run.usedBeams().size(), 8u);
}

TEST(BeamAccumulation, RecalibrationTakesTheNamedBeamAndRejectsOthers)
{
    VgProjector run(pinholeProjector(), optionStore());
    const cv::Mat matrix = cv::Mat::zeros(3, 4, CV_64F);
    run.initRecalibration(matrix);
    EXPECT_EQ(run.calibrationStep(), 101);
    EXPECT_EQ(run.getCaptureMode(), 0);
    // Far from beam 2's position and at any depth: the record decides.
    run.addPoints3d({dotAt({300, 300}, 0.5f), dotAt({-50, 10}, 2.0f)}, {{2, 1, 1}, {2, 1, 1}});
    EXPECT_EQ(run.getUseCount(2), 2);
    EXPECT_FLOAT_EQ(run.usedBeams()[2].x, 125.0f);
    // Beam numbers outside the matrix are rejected, the others kept.
    testing::internal::CaptureStderr();
    run.addPoints3d({dotAt({1, 1}, 0.5f), dotAt({1, 1}, 0.5f), dotAt({1, 1}, 0.5f)}, {{3, 1, 1}, {-1, 1, 1}, {0, 1, 1}});
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(run.getUseCount(0), 1);
    EXPECT_EQ(run.getUseCount(1), 0);
    // Lists of different length: nothing is added.
    testing::internal::CaptureStderr();
    run.addPoints3d({dotAt({1, 1}, 0.5f)}, {});
    log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(run.getUseCount(0), 1);
    EXPECT_FALSE(run.getResult(*std::make_unique<VgProjector::SensorPtr>()) == 1);
}

// The grid gives the beam the plain scan gives, dot for dot, while beams
// move and new ones appear: dots scattered about beam places closer together
// than the radius, many frames, so that first-within-radius and nearest differ.
TEST(BeamAccumulation, GridAssignsExactlyAsTheLinearScan)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> place(-600.0f, 600.0f), jitter(-2.5f, 2.5f), depth(0.35f, 1.25f);
    std::vector<cv::Point2f> centres;
    for (int i = 0; i < 3000; ++i)
        centres.emplace_back(place(rng), place(rng) * 0.8f);
    VgProjector grid = stepOneRun(pinholeProjector(1000, 1000, {0.01, -0.02, 0.0}));
    VgProjector linear = stepOneRun(pinholeProjector(1000, 1000, {0.01, -0.02, 0.0}));
    linear.setBeamSearch(VgProjector::BeamSearch::Linear);
    for (int frame = 0; frame < 12; ++frame) {
        std::vector<cv::Point3f> dots;
        for (const cv::Point2f& c : centres)
            dots.push_back(dotAt({c.x + jitter(rng), c.y + jitter(rng)}, depth(rng), {0.01, -0.02, 0.0}));
        grid.addPoints3d(dots, infos(dots.size()));
        linear.addPoints3d(dots, infos(dots.size()));
    }
    const auto& a = grid.usedBeams();
    const auto& b = linear.usedBeams();
    ASSERT_EQ(a.size(), b.size());
    EXPECT_GT(a.size(), centres.size()); // the jitter splits places into several beams
    for (std::size_t k = 0; k < a.size(); ++k) {
        ASSERT_EQ(a[k].useCount, b[k].useCount) << k;
        ASSERT_EQ(a[k].x, b[k].x) << k;
        ASSERT_EQ(a[k].y, b[k].y) << k;
        ASSERT_EQ(a[k].points, b[k].points) << k;
    }
    EXPECT_EQ(grid.longBeams(), linear.longBeams());
}

// Dots far from the pattern, at places a grid box over the image would not
// hold (beams there are searched apart from the grid), and dots that are not
// finite: the grid still assigns exactly as the scan, frame after frame.
TEST(BeamAccumulation, GridMatchesTheScanWithStrayDots)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<cv::Point2f> strays = {{3.0e4f, 10.0f}, {3.0e4f, 11.5f}, {-2.0e5f, -7.0e3f}, {8.0e8f, 0.0f},
                                             {0.95e9f, 2.0f}, {2.0e9f, 0.0f},   {inf, 0.0f},          {nan, 5.0f}};
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> place(-500.0f, 500.0f), jitter(-2.0f, 2.0f), depth(0.4f, 1.2f);
    std::vector<cv::Point2f> centres;
    for (int i = 0; i < 800; ++i)
        centres.emplace_back(place(rng), place(rng));
    VgProjector grid = stepOneRun(pinholeProjector());
    VgProjector linear = stepOneRun(pinholeProjector());
    linear.setBeamSearch(VgProjector::BeamSearch::Linear);
    for (int frame = 0; frame < 6; ++frame) {
        std::vector<cv::Point3f> dots;
        for (const cv::Point2f& c : centres)
            dots.push_back(dotAt({c.x + jitter(rng), c.y + jitter(rng)}, depth(rng)));
        // The strays among the pattern's dots, each a little moved every frame.
        for (std::size_t k = 0; k < strays.size(); ++k)
            dots.insert(dots.begin() + static_cast<std::ptrdiff_t>(97 * k + frame),
                        dotAt({strays[k].x + jitter(rng), strays[k].y + jitter(rng)}, depth(rng)));
        grid.addPoints3d(dots, infos(dots.size()));
        linear.addPoints3d(dots, infos(dots.size()));
    }
    const auto& a = grid.usedBeams();
    const auto& b = linear.usedBeams();
    ASSERT_EQ(a.size(), b.size());
    // Bit for bit: the dots that are not finite compare unequal to themselves.
    const auto same = [](const std::vector<cv::Point3f>& u, const std::vector<cv::Point3f>& v) {
        return u.size() == v.size() && std::memcmp(u.data(), v.data(), u.size() * sizeof(cv::Point3f)) == 0;
    };
    std::size_t far = 0;
    for (std::size_t k = 0; k < a.size(); ++k) {
        ASSERT_EQ(a[k].useCount, b[k].useCount) << k;
        ASSERT_TRUE(same(a[k].points, b[k].points)) << k;
        far += std::abs(a[k].x) > 1.0e4f && a[k].useCount > 1;
    }
    EXPECT_GE(far, 2u); // far beams were found again in later frames
}

namespace {

// Beams whose dots lie on lines through `centre`, with noise across the line.
std::vector<std::vector<cv::Point3f>> linesThrough(cv::Vec3d centre, int count, double noiseM, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> angle(-0.5, 0.5);
    std::normal_distribution<double> noise(0.0, noiseM);
    std::vector<std::vector<cv::Point3f>> out;
    for (int i = 0; i < count; ++i) {
        const cv::Vec3d d = cv::normalize(cv::Vec3d(std::tan(angle(rng)), std::tan(angle(rng)), 1.0));
        std::vector<cv::Point3f> pts;
        for (int k = 0; k < 20; ++k) {
            const cv::Vec3d p = centre + d * (0.3 + 0.05 * k);
            pts.emplace_back(static_cast<float>(p[0] + noise(rng)), static_cast<float>(p[1] + noise(rng)),
                             static_cast<float>(p[2] + noise(rng)));
        }
        out.push_back(std::move(pts));
    }
    return out;
}

std::vector<VgProjector::LaserBeam> asBeams(const std::vector<std::vector<cv::Point3f>>& lines)
{
    std::vector<VgProjector::LaserBeam> beams;
    for (const auto& l : lines) {
        VgProjector::LaserBeam b;
        b.points = l;
        b.dotInfos = infos(l.size());
        b.useCount = static_cast<int>(l.size());
        beams.push_back(std::move(b));
    }
    return beams;
}

} // namespace

TEST(ProjectorPosition, BeamLinesMeetAtTheOpticalCentre)
{
    scratch_test::ScratchFolder scratch("projector-position");
    const cv::Vec3d centre(0.012, -0.041, 0.003);
    const VgProjector run(pinholeProjector(), optionStore());
    cv::Point3f t;
    // 300 beams, 0.05 mm noise across them.
    ASSERT_TRUE(run.calcPosition(t, asBeams(linesThrough(centre, 300, 5e-5, 3))));
    // Identity rotation: the translation is minus the centre.
    EXPECT_LT(cv::norm(cv::Vec3d(t.x, t.y, t.z) + centre), 1e-4);

    // One line moved 10 mm aside takes no part in the re-fit.
    auto lines = linesThrough(centre, 20, 0.0, 5);
    for (cv::Point3f& p : lines[7])
        p.x += 0.01f;
    VgCalibrationReport::startService(Vek_1_1::String((scratch.path() / "report.xml").string()));
    testing::internal::CaptureStderr();
    ASSERT_TRUE(run.calcPosition(t, asBeams(lines)));
    testing::internal::GetCapturedStderr();
    EXPECT_LT(cv::norm(cv::Vec3d(t.x, t.y, t.z) + centre), 1e-5);
    const auto report = VgCalibrationReport::getService();
    EXPECT_EQ(getAttrValue<double>(*report, L"Step1ProjectorPosition1.5SigmaBeams", 0.0), 19.0);
    EXPECT_LT(getAttrValue<double>(*report, L"Step1ProjectorPositionRMS-mm", 1.0), 0.01);
    VgCalibrationReport::stopService(false);

    // No position: no beam with 3 dots, parallel lines, an empty list.
    const cv::Point3f untouched(9, 9, 9);
    std::vector<std::vector<cv::Point3f>> shortBeams = {{{0, 0, 1}, {0, 0, 2}}, {{1, 0, 1}, {1, 0, 2}}};
    std::vector<std::vector<cv::Point3f>> parallel;
    for (int i = 0; i < 5; ++i)
        parallel.push_back({{0.01f * i, 0, 0.5f}, {0.01f * i, 0, 0.8f}, {0.01f * i, 0, 1.1f}});
    for (const auto& set : {shortBeams, parallel, std::vector<std::vector<cv::Point3f>>{}}) {
        t = untouched;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(run.calcPosition(t, asBeams(set)));
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(t, untouched);
    }
}

// Step 1 with beams that fix no point (all parallel: lines along z seen from
// a projector 100 m behind them): the projector keeps its position instead
// of being moved to the zero vector.
TEST(ProjectorPosition, AFailedEstimateIsNotWrittenIntoTheProjector)
{
    const cv::Vec3d centre(0.02, -0.01, -100.0);
    VgProjector::OptionsPtr options = optionStore();
    setAttrValue<int>(*options, L"ProjectorCalMinBrightBeams", 3);
    VgProjector run(pinholeProjector(1000, 1000, centre), options);
    run.initCalibration();
    std::vector<cv::Point3f> dots;
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 12; ++k)
            dots.push_back({1.0f * i, 0.5f, 0.3f + 0.08f * k});
    testing::internal::CaptureStderr();
    run.addPoints3d(dots, infos(dots.size()));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(run.calibrationStep(), 2);
    EXPECT_LT(cv::norm(run.getProjCal()->center() - centre), 1e-12);
}

TEST(ProjectorPosition, CentreFromACentralBeamTrack)
{
    const cv::Vec3d centre(0.01, -0.04, 0.0);
    const VgProjector run(pinholeProjector(1000, 1000, centre), optionStore());
    // Dots of the beam along the optical axis; the centre's depth is asked for.
    std::vector<cv::Point3f> track;
    for (int k = 0; k < 6; ++k)
        track.push_back(dotAt({0, 0}, 0.4f + 0.1f * k, centre));
    cv::Point3f c(0, 0, 0);
    ASSERT_EQ(run.estimateCenterByCentralBeam(c, track), 0);
    EXPECT_LT(cv::norm(cv::Vec3d(c.x, c.y, c.z) + centre), 1e-5);
    // Too few points, or a track without depth extent: -1, centre unchanged.
    const cv::Point3f before(1, 2, 3);
    const std::vector<std::vector<cv::Point3f>> bad = {{}, {{0, 0, 1}}, {{0, 0, 1}, {0.1f, 0, 1}, {0.2f, 0, 1}}};
    for (const auto& pts : bad) {
        c = before;
        EXPECT_EQ(run.estimateCenterByCentralBeam(c, pts), -1) << pts.size();
        EXPECT_EQ(c, before);
    }
}
