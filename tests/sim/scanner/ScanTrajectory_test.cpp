// The long scanning path: a closed loop at 8 frames per second with one fast
// swing, seeded, looking at the tracking scene all the way.
#include "sim/scanner/ScanTrajectory.h"

#include "sim/scanner/HandheldTrajectory.h"
#include "sim/world/TrackingScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

double angleDeg(const Eigen::Matrix3d& a, const Eigen::Matrix3d& b)
{
    return Eigen::AngleAxisd(a * b.transpose()).angle() * 180.0 / std::numbers::pi;
}

KyrSim::ScanPathConfig frames(int n)
{
    KyrSim::ScanPathConfig c;
    c.frames = n;
    return c;
}

} // namespace

TEST(ScanTrajectory, TheLoopEndsWhereItStartsAndGoesOnSmoothly)
{
    for (int n : {300, 3000}) {
        const KyrSim::ScanTrajectory path(frames(n));
        const double T = path.loopSeconds();
        EXPECT_DOUBLE_EQ(T, n / 8.0);
        const KyrSim::ScannerPose start = path.pose(0.0), end = path.pose(T);
        EXPECT_LT((start.centre() - end.centre()).norm(), 1e-3) << "up to the tremor";
        EXPECT_LT(angleDeg(start.rotation, end.rotation), 0.1);
        // Across the loop's end the velocity has no jump.
        const double h = 1e-3;
        const Eigen::Vector3d before = (path.centre(T) - path.centre(T - h)) / h, after = (path.centre(T + h) - path.centre(T)) / h;
        EXPECT_LT((before - after).norm(), 0.01);
        const std::vector<KyrSim::PathFrame> all = path.frames();
        ASSERT_EQ(all.size(), static_cast<std::size_t>(n));
        EXPECT_EQ(all[1].timeMs, 125);
        EXPECT_EQ(all.back().timeMs, (n - 1) * 125);
    }
}

TEST(ScanTrajectory, OneFastSwingTurnsMoreThanAQuarterViewPerFrame)
{
    const KyrSim::ScanTrajectory path(frames(300));
    // A quarter of the colour camera's horizontal view (1280 pixels at focal 1050).
    const double quarterView = 2.0 * std::atan(639.5 / 1050.0) * 180.0 / std::numbers::pi / 4.0;
    double fastest = 0, calm = 0, calmShift = 0;
    for (int i = 0; i + 1 < 300; ++i) {
        const KyrSim::ScannerPose a = path.pose(i / 8.0), b = path.pose((i + 1) / 8.0);
        const double turn = angleDeg(a.rotation, b.rotation);
        if (i >= path.swingFirstFrame() && i < path.swingLastFrame()) {
            fastest = std::max(fastest, turn);
        } else {
            calm = std::max(calm, turn);
            calmShift = std::max(calmShift, (a.centre() - b.centre()).norm());
        }
    }
    EXPECT_GT(fastest, quarterView);
    EXPECT_LT(calm, 4.0);
    EXPECT_LT(calmShift, 0.04);
    RecordProperty("swing_deg_per_frame", std::to_string(fastest));
    RecordProperty("calm_deg_per_frame", std::to_string(calm));
    RecordProperty("calm_m_per_frame", std::to_string(calmShift));

    KyrSim::ScanPathConfig still = frames(300);
    still.swingDeg = 0;
    const KyrSim::ScanTrajectory calmPath(still);
    const double mid = (path.swingFirstFrame() + path.swingLastFrame()) / 16.0;
    EXPECT_LT(angleDeg(calmPath.pose(mid).rotation, calmPath.pose(mid + 0.125).rotation), 4.0);
}

TEST(ScanTrajectory, LooksAtTheSceneFromAboutAMetre)
{
    const KyrSim::ScanTrajectory path(frames(600));
    for (int i = 0; i < 600; i += 7) {
        const KyrSim::ScannerPose p = path.pose(i / 8.0);
        const Eigen::Vector3d forward = p.rotation.row(2).transpose(), down = p.rotation.row(1).transpose();
        // The optical axis meets the back wall in front of the scanner, the image's down points roughly down.
        const double along = (sim::TrackingSceneLayout::kWallZ - p.centre().z()) / forward.z();
        EXPECT_GT(forward.z(), 0.3) << i;
        EXPECT_GT(along, 0.7) << i;
        EXPECT_LT(along, 2.5) << i;
        EXPECT_GT(down.y(), 0.8) << i;
    }
}

TEST(ScanTrajectory, SeedsSpansAndBadSettings)
{
    KyrSim::ScanPathConfig a = frames(300), b = frames(300);
    b.seed = 2;
    // A path holds no state another one changes: seed 1 sweeps its path again
    // after a path of seed 2 was made and walked, and seed 2's path is another.
    const KyrSim::ScanTrajectory pa(a);
    const Eigen::Vector3d first = pa.pose(12.3).centre();
    const KyrSim::ScanTrajectory pb(b);
    const Eigen::Vector3d other = pb.pose(12.3).centre();
    const KyrSim::ScanTrajectory again(a);
    EXPECT_EQ(again.pose(12.3).centre(), first);
    EXPECT_GT((first - other).norm(), 1e-3);

    const auto kept = pa.frames(100, 20);
    ASSERT_EQ(kept.size(), 280u);
    EXPECT_EQ(kept[99].index, 99);
    EXPECT_EQ(kept[100].index, 120);
    EXPECT_EQ(kept[100].timeMs - kept[99].timeMs, 21 * 125);
    EXPECT_THROW(pa.frames(290, 20), std::invalid_argument);
    EXPECT_THROW(pa.frames(-1, 2), std::invalid_argument);
    EXPECT_THROW(pa.frames(0, -1), std::invalid_argument);

    KyrSim::ScanPathConfig bad = frames(1);
    EXPECT_THROW(KyrSim::ScanTrajectory{bad}, std::invalid_argument);
    bad = frames(300);
    bad.framesPerSecond = 0;
    EXPECT_THROW(KyrSim::ScanTrajectory{bad}, std::invalid_argument);
    bad = frames(16); // 2 s: no room for a 1 s swing from 60 % on
    EXPECT_THROW(KyrSim::ScanTrajectory{bad}, std::invalid_argument);
    bad.swingDeg = 0;
    EXPECT_NO_THROW(KyrSim::ScanTrajectory{bad});
}

TEST(ScanTrajectory, MotionChipsFeelThePathsMotion)
{
    // Angular rate: turning the pose by the rate over a short step gives the next pose.
    const KyrSim::ScanTrajectory path(frames(300));
    for (double t : {3.0, 41.7, 22.55 /* inside the swing */}) {
        const double dt = 1e-3;
        const Eigen::Vector3d w = path.angularRate(t + dt / 2);
        // R maps world to scanner and dR/dt = -[w]x R.
        const Eigen::Matrix3d step = Eigen::AngleAxisd(w.norm() * dt, -w.normalized()).toRotationMatrix();
        EXPECT_LT(angleDeg(step * path.pose(t).rotation, path.pose(t + dt).rotation), 1e-4) << t;
    }
    // The numerical accelerometer of the base agrees with the exact one of the
    // wave path to well under one accelerometer count (0.0012 m/s^2).
    const KyrSim::HandheldTrajectory waves(5);
    for (double t : {0.3, 7.0, 19.1}) {
        const Eigen::Vector3d exact = waves.specificForce(t), numeric = waves.Trajectory::specificForce(t);
        EXPECT_LT((exact - numeric).norm(), 5e-4) << t;
    }
    // Nearly at rest the accelerometer reads gravity, upwards in the scanner's axes.
    KyrSim::ScanPathConfig slow = frames(3000);
    slow.tremor = false;
    const KyrSim::ScanTrajectory calm(slow);
    const Eigen::Vector3d f = calm.specificForce(10.0);
    EXPECT_NEAR(f.norm(), KyrSim::Trajectory::kGravity, 0.05);
    EXPECT_LT((calm.pose(10.0).rotation.transpose() * f).normalized().y(), -0.99);
}
