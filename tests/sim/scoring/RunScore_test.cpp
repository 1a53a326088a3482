// Scores of a whole run: the trajectory figures (tracked share, ATE, loop
// error) on paths with a known answer, and the point-cloud figures on a
// plane with a known colour.
#include "sim/scoring/RunReport.h"
#include "sim/scoring/RunScore.h"
#include "sim/world/ColourRenderer.h"
#include "sim/world/GroundTruth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// A closed circle of radius 0.5 m in the x-z plane, one pose every 0.125 s.
std::vector<sim::StampedPose> circle(int frames)
{
    std::vector<sim::StampedPose> poses;
    for (int i = 0; i <= frames; ++i) {
        const double a = 2.0 * std::numbers::pi * i / frames;
        sim::StampedPose p;
        p.time = 1000.0 + 0.125 * i;
        p.position = {0.5 * std::cos(a), 0.1, 1.0 + 0.5 * std::sin(a)};
        poses.push_back(p);
    }
    return poses;
}

// The truth seen through a similarity (a run's own world and scale).
std::vector<sim::RunFrame> estimateOf(const std::vector<sim::StampedPose>& truth, const sim::Similarity& toRun)
{
    std::vector<sim::RunFrame> frames;
    for (const sim::StampedPose& t : truth) {
        sim::RunFrame f;
        f.pose = t;
        f.pose.position = toRun.apply(t.position);
        f.poseValid = true;
        frames.push_back(f);
    }
    return frames;
}

// 40 poses 1 cm apart along x, each turned `turnPerPose` rad further about y.
std::vector<sim::StampedPose> straightPath(double turnPerPose)
{
    std::vector<sim::StampedPose> poses;
    for (int i = 0; i < 40; ++i) {
        sim::StampedPose p;
        p.time = 10.0 + 0.125 * i;
        p.position = {0.01 * i, 0.0, 0.0};
        p.orientation = Eigen::Quaterniond(Eigen::AngleAxisd(turnPerPose * i, Eigen::Vector3d::UnitY()));
        poses.push_back(p);
    }
    return poses;
}

sim::Similarity someSimilarity()
{
    sim::Similarity s;
    s.scale = 0.8;
    s.rotation = Eigen::AngleAxisd(0.7, Eigen::Vector3d(0.2, 1.0, -0.3).normalized()).toRotationMatrix();
    s.translation = {0.3, -2.0, 0.5};
    return s;
}

TEST(RunScore, AnExactEstimateInAnotherWorldScoresZeroAndTheTrueLength)
{
    const auto truth = circle(64);
    const auto figures = sim::scoreTrajectory(estimateOf(truth, someSimilarity()), truth);
    EXPECT_EQ(figures.trueFrames, 65u);
    EXPECT_EQ(figures.posedFrames, 65u);
    EXPECT_DOUBLE_EQ(figures.trackedFraction, 1.0);
    // The 64-sided polygon inscribed in a circle of radius 0.5 m.
    EXPECT_NEAR(figures.pathLength, 64 * 2 * 0.5 * std::sin(std::numbers::pi / 64), 1e-9);
    ASSERT_TRUE(figures.ate && figures.atePercent && figures.loopError);
    EXPECT_LT(figures.ate->rmse, 1e-9);
    EXPECT_LT(*figures.loopError, 1e-9);
    EXPECT_NEAR(figures.alignment->scale, 1.0 / 0.8, 1e-9);
}

// A nearly straight path seen through a rigid motion, its centres with
// half a millimetre of noise: the centres leave the turn about the path
// loose, the orientations fix it. A point a metre beside the path lands
// within a millimetre through the pose alignment only.
TEST(RunScore, ThePoseAlignmentTakesTheTurnAboutThePathFromTheOrientations)
{
    const std::vector<sim::StampedPose> truth = straightPath(0.02);
    sim::Similarity toRun;
    toRun.rotation = Eigen::AngleAxisd(0.9, Eigen::Vector3d(0.3, -1.0, 0.4).normalized()).toRotationMatrix();
    toRun.translation = {0.2, 0.1, -0.4};
    std::vector<sim::RunFrame> frames;
    for (std::size_t i = 0; i < truth.size(); ++i) {
        sim::RunFrame f;
        f.pose = truth[i];
        const double noise = 5e-4 * ((i * 7) % 5 - 2.0) / 2.0;
        f.pose.position = toRun.apply(truth[i].position + Eigen::Vector3d(0.0, noise, -noise));
        f.pose.orientation = Eigen::Quaterniond(toRun.rotation) * truth[i].orientation;
        f.poseValid = true;
        frames.push_back(f);
    }
    const auto figures = sim::scoreTrajectory(frames, truth);
    ASSERT_TRUE(figures.alignment && figures.poseAlignment);
    const Eigen::Vector3d beside(0.2, 1.0, 0.0);
    const Eigen::Vector3d seen = toRun.apply(beside);
    EXPECT_LT((figures.poseAlignment->apply(seen) - beside).norm(), 1e-3);
    EXPECT_GT((figures.alignment->apply(seen) - beside).norm(), 5e-3) << "the centres alone leave the turn loose";
    const Eigen::Matrix3d back = figures.poseAlignment->rotation * toRun.rotation;
    EXPECT_LT(Eigen::AngleAxisd(back).angle(), 1e-9);
}

// A metric run of a straight 0.39 m path whose camera centres lie half a
// millimetre short of the truth near the start and beyond it near the end,
// as tracking noise may leave them. The centres' fit scales the run by
// about 0.996, but the cameras' own points are metric: a point a metre
// ahead of each camera must land within the centres' error of the truth,
// not 4 mm short of it. One camera tilted by 2 mrad (about its x axis, across
// the centre's error) puts its point 2 mm off.
TEST(RunScore, ThePoseAlignmentKeepsTheRunsMetres)
{
    struct Case {
        double turn;               // rad, of frame 13's orientation about its camera's x axis
        double minAhead, maxAhead; // metres, the largest error 1 m ahead
    };
    const std::vector<sim::StampedPose> truth = straightPath(0.01);
    sim::Similarity toRun;
    toRun.rotation = Eigen::AngleAxisd(-0.6, Eigen::Vector3d(1.0, 0.2, 0.5).normalized()).toRotationMatrix();
    toRun.translation = {-0.5, 0.3, 1.2};
    for (const Case c : {Case{0.0, 0.0, 6e-4}, Case{0.002, 1.9e-3, 2.3e-3}}) {
        std::vector<sim::RunFrame> frames;
        for (std::size_t i = 0; i < truth.size(); ++i) {
            const sim::StampedPose& p = truth[i];
            sim::RunFrame f;
            f.pose = p;
            const double along = i < 20 ? -5e-4 : 5e-4;
            f.pose.position = toRun.apply(p.position + Eigen::Vector3d(along, 0.0, 0.0));
            const double turn = i == 13 ? c.turn : 0.0;
            f.pose.orientation = Eigen::Quaterniond(toRun.rotation) * p.orientation *
                                 Eigen::Quaterniond(Eigen::AngleAxisd(turn, Eigen::Vector3d::UnitX()));
            f.poseValid = true;
            frames.push_back(f);
        }
        const auto figures = sim::scoreTrajectory(frames, truth);
        ASSERT_TRUE(figures.alignment && figures.poseAlignment && figures.aheadError);
        EXPECT_GT(std::abs(figures.alignment->scale - 1.0), 0.003) << "the centres' fit scales the run";
        EXPECT_DOUBLE_EQ(figures.poseAlignment->scale, 1.0);
        EXPECT_EQ(figures.aheadError->count, 40u);
        EXPECT_GE(figures.aheadError->max, c.minAhead) << "turn " << c.turn;
        EXPECT_LE(figures.aheadError->max, c.maxAhead) << "turn " << c.turn;
    }
}

TEST(RunScore, TheLoopErrorIsTheGapBetweenEndAndStartInTheTruesScale)
{
    // The run drifts linearly: its last pose ends 8 mm (in the truth's
    // metres) from where the truth ends, its start is exact.
    const auto truth = circle(80);
    const sim::Similarity toRun = someSimilarity();
    auto frames = estimateOf(truth, toRun);
    const Eigen::Vector3d drift(0.008, 0.0, 0.0);
    for (std::size_t i = 0; i < frames.size(); ++i)
        frames[i].pose.position = toRun.apply(truth[i].position + drift * (double(i) / (frames.size() - 1)));
    const auto figures = sim::scoreTrajectory(frames, truth);
    ASSERT_TRUE(figures.loopError);
    EXPECT_NEAR(*figures.loopError, 0.008, 2e-4);
    // The alignment spreads the drift: the positions are off by less than the gap.
    EXPECT_GT(figures.ate->rmse, 0.001);
    EXPECT_LT(figures.ate->rmse, 0.004);
}

TEST(RunScore, OnlyValidPosesCountAndTooFewLeaveTheErrorsEmpty)
{
    const auto truth = circle(40);
    auto frames = estimateOf(truth, {});
    for (std::size_t i = 0; i < frames.size(); ++i) {
        frames[i].poseValid = i % 4 == 0;  // 11 of 41
        frames[i].keyFrame = i % 10 == 0;  // 5
    }
    auto figures = sim::scoreTrajectory(frames, truth);
    EXPECT_EQ(figures.posedFrames, 11u);
    EXPECT_EQ(figures.keyFrames, 5u);
    EXPECT_NEAR(figures.trackedFraction, 11.0 / 41.0, 1e-12);

    for (auto& f : frames) f.poseValid = false;
    frames[3].poseValid = frames[9].poseValid = true;
    figures = sim::scoreTrajectory(frames, truth);
    EXPECT_EQ(figures.posedFrames, 2u);
    EXPECT_FALSE(figures.ate || figures.atePercent || figures.loopError || figures.alignment);
    // Poses at times the truth does not hold do not pair.
    for (auto& f : frames) {
        f.poseValid = true;
        f.pose.time += 0.05;
    }
    EXPECT_EQ(sim::scoreTrajectory(frames, truth).posedFrames, 0u);
}

TEST(RunScore, CloudOnAPlaneSplitsStraysAndScoresColour)
{
    sim::Scene scene;
    const int plane = scene.addPlane({0, 0, 1}, {0, 0, -1}, 0.8);
    scene.setTexture(plane, sim::Texture::uniform({0.2f, 0.4f, 0.6f})); // BGR: RGB 153, 102, 51
    // Offsets from the plane (mm): 20 points at 0.1 .. 2.0, 2 strays.
    std::vector<Eigen::Vector3d> points;
    std::vector<cv::Vec3b> rgb;
    for (int i = 1; i <= 20; ++i) {
        points.push_back({0.01 * i, 0.0, 1.0 - 1e-4 * i});
        rgb.push_back({163, 92, 51}); // off by 10, 10, 0
    }
    points.push_back({0.0, 0.0, 0.95});
    points.push_back({0.1, 0.0, 1.02});
    rgb.push_back({0, 0, 0});
    rgb.push_back({0, 0, 0});
    const auto figures = sim::scoreCloud(scene, points, rgb);
    EXPECT_EQ(figures.points, 22u);
    EXPECT_EQ(figures.strays, 2u);
    ASSERT_TRUE(figures.distance && figures.p95 && figures.colour);
    EXPECT_EQ(figures.distance->count, 20u);
    EXPECT_NEAR(figures.distance->max, 0.002, 1e-9);
    EXPECT_NEAR(*figures.p95, 0.0019, 1e-9); // the 19th of 20
    EXPECT_NEAR(figures.colour->mean, 20.0 / 3.0, 0.5);
    EXPECT_NEAR(figures.colour->max, 10.0, 0.5);

    const auto uncoloured = sim::scoreCloud(scene, points);
    EXPECT_FALSE(uncoloured.colour);
    const auto empty = sim::scoreCloud(scene, {});
    EXPECT_FALSE(empty.distance || empty.p95);
}

// A run that drifts: exact at its first frame, then off by 1 mm more per
// frame along x. The anchor at the first frame's true pose leaves the first
// frame exact and the last one off by the whole drift.
TEST(RunScore, TheFirstPoseAnchorPutsTheFirstFrameOnItsTruePose)
{
    const auto truth = circle(16);
    std::vector<sim::RunFrame> frames = estimateOf(truth, someSimilarity());
    const sim::Similarity toRun = someSimilarity();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        frames[i].pose.orientation = Eigen::Quaterniond(toRun.rotation) * truth[i].orientation;
        frames[i].pose.position = toRun.rotation * truth[i].position + toRun.translation +
                                  toRun.rotation * Eigen::Vector3d(1e-3 * static_cast<double>(i), 0.0, 0.0);
    }
    const auto figures = sim::scoreTrajectory(frames, truth);
    ASSERT_TRUE(figures.firstPoseAnchor);
    const sim::Similarity& anchor = *figures.firstPoseAnchor;
    EXPECT_DOUBLE_EQ(anchor.scale, 1.0);
    EXPECT_LT((anchor.apply(frames.front().pose.position) - truth.front().position).norm(), 1e-12);
    EXPECT_NEAR((anchor.apply(frames.back().pose.position) - truth.back().position).norm(), 0.016, 1e-9);
    const Eigen::Matrix3d turned = anchor.rotation * frames[5].pose.orientation.toRotationMatrix();
    EXPECT_LT(Eigen::AngleAxisd(turned * truth[5].orientation.toRotationMatrix().transpose()).angle(), 1e-9);
}

// Points on the three walls of a room corner, 0.3 mm off their surface on
// either side, then moved by 1.5 mm and turned by 0.2 degrees: the fit to
// the surfaces takes the motion back, leaving the 0.3 mm of the points' own
// shape, whatever the placement.
TEST(RunScore, TheFitToTheSurfacesLeavesTheShapeErrorOnly)
{
    sim::Scene corner;
    corner.addPlane({0, 0, 1}, {0, 0, -1}, 0.8);
    corner.addPlane({0, 0.3, 0}, {0, -1, 0}, 0.8);
    corner.addPlane({-0.4, 0, 0}, {1, 0, 0}, 0.8);
    std::vector<Eigen::Vector3d> onWalls;
    for (int i = 0; i < 30; ++i)
        for (int j = 0; j < 30; ++j) {
            const double a = -0.35 + 0.02 * i, b = -0.3 + 0.02 * j, off = (i + j) % 2 ? 3e-4 : -3e-4;
            onWalls.push_back({a, b, 1.0 + off});          // back wall
            onWalls.push_back({a, 0.3 + off, 0.5 + 0.015 * j}); // floor
            onWalls.push_back({-0.4 + off, b, 0.5 + 0.015 * i}); // left wall
        }
    sim::Similarity moved;
    moved.rotation = Eigen::AngleAxisd(0.2 * std::numbers::pi / 180.0, Eigen::Vector3d(1, 2, 3).normalized()).toRotationMatrix();
    moved.translation = {0.0015, -0.0005, 0.0007};
    std::vector<Eigen::Vector3d> cloud;
    for (const Eigen::Vector3d& p : onWalls) cloud.push_back(moved.apply(p));

    const auto before = sim::surfaceDistances(corner, cloud);
    ASSERT_TRUE(before);
    EXPECT_GT(before->rmse, 1e-3);
    const sim::Similarity fit = sim::fitToSurfaces(corner, cloud);
    std::vector<Eigen::Vector3d> fitted;
    for (const Eigen::Vector3d& p : cloud) fitted.push_back(fit.apply(p));
    const auto after = sim::surfaceDistances(corner, fitted);
    ASSERT_TRUE(after);
    EXPECT_NEAR(after->rmse, 3e-4, 2e-5);
    EXPECT_EQ(after->count, cloud.size());
    // Too few points near a surface: no fit.
    const sim::Similarity none = sim::fitToSurfaces(corner, {Eigen::Vector3d(0, 0, 0.5)});
    EXPECT_EQ(none.translation, Eigen::Vector3d::Zero());
}

// The colour camera's picture of a noise-textured wall a metre away, each
// sampled pixel's colour given to the surface point it sees: against the
// texture at the camera's pixel footprint these points are right (up to the
// picture's rounding), against the texture's full detail they are not.
TEST(RunScore, TheSeenColourComparesWithWhatTheCameraCanSee)
{
    sim::Scene wall;
    const int plane = wall.addPlane({0, 0, 1}, {0, 0, -1}, 0.8);
    wall.setTexture(plane, sim::Texture::noise(0.01));
    const sim::ScannerRig rig = sim::makeScannerRig();
    const sim::ColourRenderer camera(rig.color);
    sim::ColourExposure exposure;
    exposure.noise = false;
    exposure.exposureMs = 255.0 / exposure.ambientPerMs; // white gives 255
    const sim::Pose atOrigin;
    const sim::ColourFrame frame = camera.render(wall, atOrigin, exposure, true);
    std::vector<Eigen::Vector3d> points;
    std::vector<cv::Vec3b> rgb;
    for (int v = 100; v < frame.image.rows - 100; v += 16)
        for (int u = 100; u < frame.image.cols - 100; u += 16) {
            const cv::Vec3f p = frame.truth.points.at<cv::Vec3f>(v, u);
            const cv::Vec3b bgr = frame.image.at<cv::Vec3b>(v, u);
            points.push_back({p[0], p[1], p[2]});
            rgb.push_back({bgr[2], bgr[1], bgr[0]});
        }
    sim::ColourCameras cameras;
    const cv::Vec3d centre = sim::cameraCentre(*rig.color, atOrigin);
    cameras.centres.push_back({centre[0], centre[1], centre[2]});
    cameras.pixelAngle = 1.0 / sim::RigConfig{}.colorFocal;
    const auto figures = sim::scoreCloud(wall, points, rgb, 0.005, cameras);
    ASSERT_TRUE(figures.colour && figures.seenColour);
    // The picture's rounding (a quarter grey level on average) and a
    // footprint from the distance alone (the picture's varies with the wall's
    // slant and the lens's distortion by up to a tenth) leave about one level.
    EXPECT_LT(figures.seenColour->mean, 1.5);
    EXPECT_GT(figures.colour->mean, 3.0 * figures.seenColour->mean) << figures.colour->mean;
    EXPECT_FALSE(sim::scoreCloud(wall, points, rgb).seenColour) << "no cameras, no seen colour";
}

TEST(RunScore, QuantileIsTheNearestRank)
{
    const std::vector<double> values{5, 1, 4, 2, 3};
    struct Case {
        double share, expected;
    } cases[] = {{0.0, 1}, {0.2, 1}, {0.21, 2}, {0.5, 3}, {0.95, 5}, {1.0, 5}, {1.5, 5}};
    for (const Case& c : cases) EXPECT_EQ(sim::quantile(values, c.share), c.expected) << c.share;
    EXPECT_FALSE(sim::quantile({}, 0.5));
}

TEST(RunReport, MissingStagesAreSaidAsNotRunNeverAsZero)
{
    sim::RunReport report;
    report.title = "run";
    report.trajectory.trueFrames = 300;
    report.trajectory.frames = 300;
    report.trajectoryNote = "no frame has a pose";
    report.cloudNote = "no exported point cloud";
    report.markersNote = "none reported";
    report.stages = {{"record", 40.0, ""}, {"export", std::nullopt, "KyrCmd:ExportCloud not available"}};
    const std::string text = sim::reportText(report);
    EXPECT_NE(text.find("ATE: not run: no frame has a pose"), std::string::npos) << text;
    EXPECT_NE(text.find("loop error (mm): not run: no frame has a pose"), std::string::npos) << text;
    EXPECT_NE(text.find("point cloud: not run: no exported point cloud"), std::string::npos) << text;
    EXPECT_NE(text.find("export: not run: KyrCmd:ExportCloud not available"), std::string::npos) << text;
    EXPECT_NE(text.find("record: 40.0 s"), std::string::npos) << text;
    for (const char* figure : {"ATE RMS", "point-to-surface", "marker 3-D error"})
        EXPECT_EQ(text.find(figure), std::string::npos) << figure << " without a value\n" << text;

    report.title = "<b>&";
    const std::string html = sim::reportHtml(report, "<svg></svg>");
    EXPECT_NE(html.find("&lt;b&gt;&amp;"), std::string::npos);
    EXPECT_EQ(html.find("<b>&"), std::string::npos);
}

TEST(RunReport, FrameTableSaysTheFrameThePoseAndTheExposure)
{
    const auto truth = circle(8);
    auto frames = estimateOf(truth, {});
    frames[2].poseValid = false;
    frames[4].irExposureMs = 4.5;
    frames[5].pose.position.x() += 0.003;
    const std::string csv = sim::framesCsv(frames, truth, {});
    std::vector<std::string> lines;
    for (std::size_t at = 0, next; (next = csv.find('\n', at)) != std::string::npos; at = next + 1)
        lines.push_back(csv.substr(at, next - at));
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0].rfind("time_s,pose_frame,pose_valid,", 0), 0u);
    EXPECT_NE(lines[3].find(",model,0,"), std::string::npos);
    EXPECT_EQ(lines[3].back(), ','); // no error without a pose
    EXPECT_NE(lines[5].find(",4.500,"), std::string::npos);
    EXPECT_EQ(lines[6].substr(lines[6].rfind(',') + 1), "3.000");
}

} // namespace
