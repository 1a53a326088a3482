/*
 * Tests a simulated infrared scanner in stages: the laser's beam pattern, ray casting into a
 * scene, the rendered frame and the rig's calibration. The renderer casts the pattern's beams into
 * a Scene and returns an image along with a truth record of its dots, and the tests hold these
 * against geometry worked out by hand or against each other. Rig and pattern for the renderer
 * tests are shared, while scenes and exposures are built inside the tests, so no test depends on
 * another having run.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <opencv2/core/persistence.hpp>
#include <opencv2/flann.hpp>

#include "sim/world/IrRenderer.h"

namespace {

// Built on the first call and kept for the rest of the process, since the tests need the same rig
// and pattern again and again. Handed out as const, so one test cannot change what the next one
// sees.
const sim::IrRenderer& renderer()
{
    static const sim::IrRenderer r(sim::makeScannerRig(), sim::makeDotPattern());
    return r;
}

// A plane across the z axis at depth z, its normal turned back towards the origin, with albedo
// 0.8.
sim::Scene wall(double z = 1.0)
{
    sim::Scene s;
    s.addPlane({0, 0, z}, {0, 0, -1}, 0.8);
    return s;
}

} // namespace

TEST(DotPattern, CentreFirstThenTurnedBrightCrossThenSpacedRandomBeams)
{
    const sim::DotPatternConfig config;
    const sim::DotPattern p = sim::makeDotPattern(config);
    ASSERT_EQ(p.size(), config.approximateBeamCount);
    EXPECT_EQ(p.coordinate(0), cv::Point2d(0, 0));
    EXPECT_TRUE(p.isBright(0));
    // Cross beams lie on the two turned axes, one pitch apart, all bright.
    const cv::Point2d axis(std::cos(config.crossRotation), std::sin(config.crossRotation));
    int bright = 0, crossArm[4] = {0, 0, 0, 0};
    for (int i = 1; i < p.size(); ++i) {
        const cv::Point2d c = p.coordinate(i);
        bright += p.isBright(i);
        // Splits the beam into its part along the turned axis and its signed distance from it; the
        // smaller size of the two is the distance to the nearer arm. A beam three pitches out on
        // the axis gives along = 3 pitch and across = 0, so offAxis is 0 and step is 3.
        const double along = c.dot(axis), across = c.x * axis.y - c.y * axis.x;
        const double offAxis = std::min(std::abs(along), std::abs(across));
        if (offAxis < 1e-9) {
            EXPECT_TRUE(p.isBright(i)) << i;
            const double step = std::max(std::abs(along), std::abs(across)) / config.pitch;
            EXPECT_NEAR(step, std::round(step), 1e-9) << i;
            // Arms 1 and 3 lie along the axis, 0 and 2 across it. Without a turn, a beam at (5, 0)
            // has along = 5 and counts for arm 1; one at (0, 5) has across = -5 and counts for arm
            // 2.
            crossArm[std::abs(along) > std::abs(across) ? (along > 0 ? 1 : 3) : (across > 0 ? 0 : 2)]++;
        } else if (p.isBright(i)) {
            EXPECT_GE(offAxis, config.crossClearance) << "a scattered bright beam beside the cross " << i;
        }
    }
    // The loop starts at beam 1, so the centre beam is not in this count.
    EXPECT_GE(bright, 700);
    for (int n : crossArm)
        EXPECT_GE(n, 28);
    // No two beams closer than the minimum spacing; the nearest neighbours
    // are not those of a lattice (a wide spread of distances).
    cv::Mat pts(p.size(), 2, CV_32F);
    for (int i = 0; i < p.size(); ++i) {
        pts.at<float>(i, 0) = static_cast<float>(p.coordinate(i).x);
        pts.at<float>(i, 1) = static_cast<float>(p.coordinate(i).y);
    }
    cv::flann::Index index(pts, cv::flann::KDTreeIndexParams(1));
    cv::Mat nn, dist;
    // Two neighbours are asked for because the points are searched against themselves: column 0 is
    // the point itself at distance 0, column 1 the nearest other beam. FLANN returns squared
    // distances, hence the roots below, and -1 lifts the limit on checks so that the search is
    // exact.
    index.knnSearch(pts, nn, dist, 2, cv::flann::SearchParams(-1));
    double lo = 1e9, hi = 0;
    for (int i = 0; i < p.size(); ++i) {
        lo = std::min<double>(lo, std::sqrt(dist.at<float>(i, 1)));
        hi = std::max<double>(hi, std::sqrt(dist.at<float>(i, 1)));
    }
    EXPECT_GE(lo, config.minSpacing - 1e-4);
    EXPECT_GT(hi, 1.3 * config.minSpacing);
    // Same seed, same pattern; another seed, another one.
    EXPECT_EQ(cv::norm(p.beams, sim::makeDotPattern().beams, cv::NORM_INF), 0);
    sim::DotPatternConfig other = config;
    other.seed = 2;
    // cv::norm needs matrices of equal size; taking the first 1000 rows of both keeps the
    // comparison independent of how many beams the other seed places.
    EXPECT_GT(cv::norm(p.beams.rowRange(0, 1000), sim::makeDotPattern(other).beams.rowRange(0, 1000), cv::NORM_INF), 1);
}

TEST(DotPattern, AnAreaTooSmallForTheSpacingHoldsFewerBeams)
{
    sim::DotPatternConfig tight;
    tight.approximateBeamCount = 2000;
    tight.minSpacing = 1.2 * tight.pitch;
    // The requested count is an upper limit: with the spacing widened to 1.2 pitches, generation
    // has to end with fewer beams instead of failing, and the centre still comes first.
    const sim::DotPattern p = sim::makeDotPattern(tight);
    EXPECT_LT(p.size(), 2000);
    EXPECT_GT(p.size(), 500);
    EXPECT_EQ(p.coordinate(0), cv::Point2d(0, 0));
}

TEST(DotPattern, DesignFileAndWavelengthModel)
{
    const sim::DotPattern p = sim::makeDotPattern();
    // The process id in the name keeps test processes running side by side from overwriting each
    // other's file.
    const std::string path = (std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "doe.yml")).string();
    ASSERT_TRUE(p.writeDoe(path));
    cv::FileStorage fs(path, cv::FileStorage::READ);
    cv::Mat doe;
    fs["doe"] >> doe;
    ASSERT_EQ(doe.rows, p.size());
    ASSERT_EQ(doe.cols, 4);
    // A row holds the brightness and then a direction. Dividing by its z and multiplying by 1000
    // gives the pattern coordinate, with y changing sign: a direction (0.1, -0.2, 1) stands for
    // the coordinate (100, 200).
    for (int i : {0, 1, 777}) {
        EXPECT_EQ(doe.at<double>(i, 0), p.isBright(i) ? 1.0 : 0.0);
        EXPECT_NEAR(1000 * doe.at<double>(i, 1) / doe.at<double>(i, 3), p.coordinate(i).x, 1e-9);
        EXPECT_NEAR(-1000 * doe.at<double>(i, 2) / doe.at<double>(i, 3), p.coordinate(i).y, 1e-9);
    }
    std::filesystem::remove(path);

    EXPECT_NEAR(sim::PatternState::wavelengthScale(35.0), (810 + 3.0) / 810, 1e-12);
    sim::PatternState state;
    state.scale = 1.003;
    state.shift = {2, -1};
    const auto moved = p.effectiveCoordinates(state);
    EXPECT_EQ(moved[0], cv::Point2d(2, -1)); // the centre only shifts
    // A beam at 45 degrees: sin of its angle grows by the scale.
    const double r = std::hypot(p.coordinate(5).x, p.coordinate(5).y) / 1000;
    // Takes the shift off first, then divides by 1000 to get the tangent of the beam's angle. The
    // scale acts on the sine, so the coordinate does not grow in proportion: 1000 has the sine
    // 0.7071, which becomes 0.7092, and that is a coordinate of about 1006, not 1003.
    const double rMoved = std::hypot(moved[5].x - 2, moved[5].y + 1) / 1000;
    EXPECT_NEAR(std::sin(std::atan(rMoved)), 1.003 * std::sin(std::atan(r)), 1e-12);
}

TEST(Scene, RayCastingTable)
{
    sim::Scene s;
    // The normal points away from the origin on purpose: the last case expects the hit to report
    // it turned towards the ray.
    s.addPlane({0, 0, 3}, {0, 0, 1}, 0.5);
    s.addSphere({0, 0, 2}, 0.5, 0.9);
    s.addBox({1, 0, 2}, {0.2, 0.2, 0.2}, 0.3);
    struct Case { cv::Vec3d dir; double distance; double albedo; cv::Vec3d normal; };
    // The sizes passed to addBox are half extents, so the front face is at z = 2 - 0.2 = 1.8. The
    // ray through (1, 0, 1.8) meets it after sqrt(1 + 3.24), about 2.06.
    const double boxDir = cv::norm(cv::Vec3d(1, 0, 1.8));
    const Case cases[] = {
        {{0, 0, 1}, 1.5, 0.9, {0, 0, -1}},                             // sphere front
        {{0, 1, 0}, std::numeric_limits<double>::infinity(), 0, {}},   // miss
        {cv::normalize(cv::Vec3d(1, 0, 1.8)), boxDir, 0.3, {0, 0, -1}}, // box front face
        {cv::normalize(cv::Vec3d(-1, 0, 3)), cv::norm(cv::Vec3d(-1, 0, 3)), 0.5, {0, 0, -1}}, // plane, normal facing the ray
    };
    for (const Case& c : cases) {
        const sim::Hit h = s.intersect({0, 0, 0}, c.dir);
        if (!std::isfinite(c.distance)) {
            EXPECT_FALSE(h.valid());
            continue;
        }
        ASSERT_TRUE(h.valid());
        EXPECT_NEAR(h.distance, c.distance, 1e-9);
        EXPECT_EQ(h.albedo, c.albedo);
        EXPECT_LT(cv::norm(h.normal - c.normal), 1e-9);
    }
    // The sphere's front is at z = 1.5: the segment to 2.9 passes through it, the one to 1.4 ends
    // before it. Occlusion depends on the end point, not just on the direction.
    EXPECT_TRUE(s.occluded({0, 0, 0}, {0, 0, 2.9}));
    EXPECT_FALSE(s.occluded({0, 0, 0}, {0, 0, 1.4}));
    // From inside the sphere the ray leaves through its far side.
    EXPECT_NEAR(s.intersect({0, 0, 2}, {0, 0, 1}).distance, 0.5, 1e-9);
}

TEST(IrRenderer, GroundTruthMatchesTheGeometry)
{
    const sim::IrImage ir = renderer().render(20, wall(1.0), {}, {});
    ASSERT_GT(ir.dots.size(), 11000u);
    const auto& cam = *renderer().rig().ir0;
    // The stride samples at least twelve dots spread over the whole list, which keeps the
    // projection check short.
    for (std::size_t i = 0; i < ir.dots.size(); i += 997) {
        const sim::DotTruth& d = ir.dots[i];
        EXPECT_NEAR(d.world.z, 1.0, 1e-9);
        std::vector<cv::Point2d> px;
        cam.projectPoints(std::vector<cv::Point3d>{d.world}, px, true, false);
        EXPECT_LT(cv::norm(px[0] - d.image), 1e-9);
        EXPECT_EQ(d.bright, renderer().pattern().isBright(d.beam));
        const int x = static_cast<int>(std::lround(d.image.x)), y = static_cast<int>(std::lround(d.image.y));
        EXPECT_GT(ir.image.at<uchar>(y, x), 40) << "a dot is visible at its position";
    }
    for (std::size_t i = 1; i < ir.dots.size(); ++i)
        ASSERT_LT(ir.dots[i - 1].beam, ir.dots[i].beam);
}

TEST(IrRenderer, OcclusionOfProjectorAndCamera)
{
    sim::Scene scene = wall(1.0);
    // A box near the projector casts a shadow on the wall; the cameras see the box itself.
    scene.addBox({0, -0.04, 0.5}, {0.05, 0.05, 0.02}, 0.8);
    // Cast once and passed on to render below, so the counted hits and the rendered dots come from
    // the same beams. A depth of 0.9 separates the box, which ends at 0.52, from the wall at 1.0.
    const auto beams = renderer().castBeams(scene, {}, {});
    int onBox = 0, onWall = 0;
    for (const auto& b : beams)
        (b.hit && b.world[2] < 0.9 ? onBox : onWall)++;
    EXPECT_GT(onBox, 100);
    const sim::IrImage ir = renderer().render(20, scene, {}, {}, beams);
    const auto& cam = *renderer().rig().ir0;
    // A beam's hit belongs in the truth only if the camera can see it too; the wall behind the box
    // may be lit and yet hidden from the camera.
    for (const sim::DotTruth& d : ir.dots)
        EXPECT_FALSE(scene.occluded(cv::Vec3d(d.world.x, d.world.y, d.world.z), cam.center()));
    // Every wall hit in the truth is outside the box's shadow as seen from the projector.
    const cv::Vec3d projector = renderer().rig().projector->center();
    for (const sim::DotTruth& d : ir.dots) {
        if (d.world.z > 0.9) {
            EXPECT_FALSE(scene.occluded(projector, cv::Vec3d(d.world.x, d.world.y, d.world.z)));
        }
    }
}

TEST(IrRenderer, ExposurePhysicsAndDeterminism)
{
    const sim::Scene scene = wall(0.8);
    sim::IrExposure e;
    const sim::IrImage a = renderer().render(21, scene, {}, e), b = renderer().render(21, scene, {}, e);
    EXPECT_EQ(cv::norm(a.image, b.image, cv::NORM_INF), 0);
    // The new seed stays in e, and the exposures copied from it below use it as well.
    e.seed = 2;
    EXPECT_GT(cv::norm(a.image, renderer().render(21, scene, {}, e).image, cv::NORM_L1), 0);

    // Peak scales with power, the shorter of pulse and exposure, and 1/d^2.
    sim::IrExposure half = e;
    half.pulseMs = 2.5;
    const auto full = renderer().render(21, scene, {}, e), pulsed = renderer().render(21, scene, {}, half);
    ASSERT_EQ(full.dots.size(), pulsed.dots.size());
    EXPECT_NEAR(pulsed.dots[10].peak / full.dots[10].peak, 0.5, 1e-12);
    const auto far = renderer().render(21, wall(1.6), {}, e);
    // Looked up by beam number, because a wall at another depth can bring other beams into view
    // and shift the indices. Twice the distance leaves (0.8 / 1.6)^2 = 0.25 of the peak.
    const auto farDot = std::find_if(far.dots.begin(), far.dots.end(), [&](const auto& d) { return d.beam == full.dots[10].beam; });
    ASSERT_NE(farDot, far.dots.end());
    EXPECT_NEAR(farDot->peak / full.dots[10].peak, 0.25, 0.02);

    // Saturation at 255, and no dots without laser power.
    sim::IrExposure strong = e;
    strong.laserPower = 255;
    strong.exposureMs = 9.5;
    double maxValue = 0;
    cv::minMaxLoc(renderer().render(21, scene, {}, strong).image, nullptr, &maxValue);
    EXPECT_EQ(maxValue, 255);
    sim::IrExposure off = e;
    off.laserPower = 0;
    EXPECT_TRUE(renderer().render(21, scene, {}, off).dots.empty());
    // Channel 10 is the colour camera in the calibration below; asking for an infrared frame from
    // it has to throw.
    EXPECT_THROW(renderer().render(10, scene, {}, e), std::invalid_argument);
}

TEST(ScannerRig, CalibrationHoldsTheRig)
{
    const sim::ScannerRig rig = sim::makeScannerRig();
    EXPECT_NEAR(cv::norm(rig.ir0->center() - rig.ir1->center()), 0.15, 1e-12);
    cv::Mat K, D;
    // A focal length of 1000 with the principal point at 0 and no distortion makes the projector's
    // image coordinates 1000 x / z, the same units as the pattern's coordinates.
    rig.projector->getBestFitCVModel(K, D);
    EXPECT_EQ(K.at<double>(0, 0), 1000);
    EXPECT_EQ(K.at<double>(0, 2), 0);
    EXPECT_EQ(K.at<double>(1, 2), 0);
    EXPECT_EQ(cv::countNonZero(D), 0);
    // The projector is off the camera baseline.
    EXPECT_GT(std::abs(rig.projector->center()[1]), 0.02);
    const VgCaptureCalibration cal = sim::makeRigCalibration(rig, sim::makeDotPattern(), Vek_1_1::String(L"OV0123456"));
    // Poses relative to the colour camera: it sits at the origin, the others
    // where the rig puts them seen from it.
    EXPECT_LT(cv::norm(cal.calibration(10)->center()), 1e-12);
    // The calibration's centres are relative to the colour camera, so they are carried back into
    // the rig's frame before being compared.
    const sim::Pose toRig = rig.colourToRig();
    for (const int channel : {20, 21, 31})
        EXPECT_LT(cv::norm(toRig.apply(cal.calibration(channel)->center()) - rig.sensor(channel)->center()), 1e-12)
            << channel;
    EXPECT_EQ(cal.getCustomMatrix(Vek_1_1::String(L"laser_beams")).cols, 3);
    EXPECT_LT(cal.getCustomMatrix(Vek_1_1::String(L"laser_beams")).rows, 65536);
}
