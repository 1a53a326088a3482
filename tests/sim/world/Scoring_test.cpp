// Scores against the ground truth: trajectory errors after a similarity
// alignment, tracked share, surface distances, marker errors, TUM files.
#include "sim/world/Scoring.h"

#include "sim/world/TrackingScene.h"
#include "sim/world/TumTrajectory.h"
#include "tests/support/SimWorldFixture.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace {

std::vector<sim::StampedPose> truePath(int frames = 120)
{
    const SimWorld& w = SimWorld::instance();
    std::vector<sim::StampedPose> out;
    for (int i = 0; i < frames; ++i)
        out.push_back(sim::StampedPose::fromWorldToRig(1000.0 + i * 0.125, w.pose(i)));
    return out;
}

// Every pose moved by x -> s R x + t (positions, and orientations turned by R).
std::vector<sim::StampedPose> transformed(const std::vector<sim::StampedPose>& in, const sim::Similarity& s)
{
    std::vector<sim::StampedPose> out = in;
    const Eigen::Quaterniond q(s.rotation);
    for (sim::StampedPose& p : out) {
        p.position = s.apply(p.position);
        p.orientation = q * p.orientation;
    }
    return out;
}

sim::Similarity known()
{
    sim::Similarity s;
    s.scale = 1.7;
    s.rotation = Eigen::AngleAxisd(0.6, Eigen::Vector3d(1, -2, 0.5).normalized()).toRotationMatrix();
    s.translation = Eigen::Vector3d(0.3, -1.2, 2.5);
    return s;
}

std::string tempPath(const std::string& name)
{
    return (std::filesystem::path(::testing::TempDir()) / (std::to_string(::getpid()) + "_" + name)).string();
}

} // namespace

// Worked by hand: the corners of a square 2 m wide, the estimate's corners
// lifted and lowered in turn by d = 3 mm (a saddle). The saddle is orthogonal
// to every shift and turn of the square (its sums of z, x z and y z are 0):
// the rigid alignment is the identity and every corner is d off. A scale sees
// the estimate's spread grown by d^2: s = 2 / (2 + d^2), and each corner is
// then sqrt(2 (1 - s)^2 + s^2 d^2) off.
TEST(TrajectoryScore, ASaddleOfErrorsIsNotAlignedAway)
{
    const double d = 0.003;
    const Eigen::Vector3d corners[4] = {{1, 1, 0}, {1, -1, 0}, {-1, -1, 0}, {-1, 1, 0}};
    std::vector<sim::StampedPose> truth, estimate;
    for (int k = 0; k < 4; ++k) {
        sim::StampedPose t;
        t.time = 10.0 + k;
        t.position = corners[k];
        truth.push_back(t);
        t.position.z() += k % 2 ? -d : d;
        estimate.push_back(t);
    }
    const sim::TrajectoryScore rigid = sim::absoluteTrajectoryError(estimate, truth, false);
    EXPECT_EQ(rigid.error.count, 4u);
    EXPECT_NEAR(rigid.error.rmse, d, 1e-12);
    EXPECT_NEAR(rigid.error.max, d, 1e-12);
    EXPECT_LT((rigid.alignment.rotation - Eigen::Matrix3d::Identity()).norm(), 1e-9);
    EXPECT_LT(rigid.alignment.translation.norm(), 1e-12);

    const double s = 2.0 / (2.0 + d * d);
    const sim::TrajectoryScore scaled = sim::absoluteTrajectoryError(estimate, truth, true);
    EXPECT_NEAR(scaled.alignment.scale, s, 1e-12);
    EXPECT_NEAR(scaled.error.rmse, std::sqrt(2 * (1 - s) * (1 - s) + s * s * d * d), 1e-12);

    // Each step moves 2 m along a side and 2 d across it, where the truth moves 2 m.
    const sim::RelativeScore rpe = sim::relativePoseError(estimate, truth, 1, false);
    EXPECT_NEAR(rpe.translation.max, 2 * d, 1e-12);
    EXPECT_LT(rpe.rotation.max, 1e-9);
    EXPECT_EQ(sim::trackedFraction(estimate, truth, 0.004), 1.0);
    EXPECT_EQ(sim::trackedFraction(estimate, truth, 0.002), 0.0);
}

TEST(TrajectoryScore, AKnownSimilarityIsRecoveredExactly)
{
    const auto truth = truePath();
    const sim::Similarity s = known();
    const auto moved = transformed(truth, s);
    // Aligning the moved estimate onto the truth undoes s.
    const sim::TrajectoryScore ate = sim::absoluteTrajectoryError(moved, truth);
    EXPECT_LT(ate.error.max, 1e-9);
    EXPECT_NEAR(ate.alignment.scale, 1.0 / s.scale, 1e-12);
    EXPECT_LT((ate.alignment.rotation - s.rotation.transpose()).norm(), 1e-9);
    EXPECT_LT((ate.alignment.apply(s.translation) - Eigen::Vector3d::Zero()).norm(), 1e-9);
    // Relative motions are blind to the similarity once the scale is taken out.
    const sim::RelativeScore rpe = sim::relativePoseError(moved, truth);
    EXPECT_LT(rpe.translation.max, 1e-9);
    EXPECT_LT(rpe.rotation.max, 1e-6);
    // Without the scale the 1.7 times larger path cannot be matched.
    EXPECT_GT(sim::absoluteTrajectoryError(moved, truth, false).error.rmse, 0.01);
    EXPECT_GT(sim::relativePoseError(moved, truth, 1, false).translation.mean, 0.001);
}

TEST(TrajectoryScore, ErrorsOfADisturbedEstimate)
{
    const auto truth = truePath();
    auto estimate = truth;
    estimate[60].position += Eigen::Vector3d(0, 0, 0.05);                   // one pose 5 cm off
    estimate[61].orientation = estimate[61].orientation * Eigen::Quaterniond(Eigen::AngleAxisd(0.1, Eigen::Vector3d::UnitX()));
    const sim::RelativeScore rpe = sim::relativePoseError(estimate, truth);
    EXPECT_NEAR(rpe.translation.max, 0.05, 2e-3); // the alignment's scale stays near 1
    EXPECT_NEAR(rpe.rotation.max, 0.1 * 180 / CV_PI, 1e-6);
    EXPECT_LT(rpe.translation.median, 1e-4); // elsewhere only the alignment's scale, a hair off 1
    // Tracked share: frames without an estimate, and one beyond the limit.
    std::vector<sim::StampedPose> half(estimate.begin(), estimate.begin() + 60);
    half.push_back(estimate[60]);
    EXPECT_NEAR(sim::trackedFraction(half, truth), 61.0 / 120.0, 1e-12);
    EXPECT_NEAR(sim::trackedFraction(half, truth, 0.01), 60.0 / 120.0, 1e-12);
    EXPECT_EQ(sim::trackedFraction(half, {}), 0.0);
    EXPECT_THROW(sim::relativePoseError(estimate, truth, 0), std::invalid_argument);
}

TEST(TrajectoryScore, PairsByTimeStamp)
{
    auto truth = truePath(10);
    std::vector<sim::StampedPose> estimate = {truth[3], truth[7], truth[1]};
    estimate[0].time += 0.0009; // within a millisecond
    estimate[1].time += 0.002;  // not
    std::reverse(truth.begin(), truth.end());
    const auto pairs = sim::associateByTime(estimate, truth);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0], std::make_pair(std::size_t{0}, std::size_t{6}));
    EXPECT_EQ(pairs[1], std::make_pair(std::size_t{2}, std::size_t{8}));
    EXPECT_EQ(sim::associateByTime(estimate, truth, 0.01).size(), 3u);
    EXPECT_THROW(sim::absoluteTrajectoryError(estimate, truth), std::invalid_argument); // two pairs
    EXPECT_THROW(sim::alignSimilarity({Eigen::Vector3d::Zero()}, {}), std::invalid_argument);
}

TEST(SceneScore, PointToSurfaceAndMarkerErrors)
{
    const sim::Scene scene = sim::makeTrackingScene(1);
    const double z = sim::TrackingSceneLayout::kWallZ;
    const sim::ErrorStats d = sim::pointToSurface(
        scene, {{0.6, -0.3, z}, {0.6, -0.3, z - 0.001}, {0.6, -0.3, z + 0.002}, {0.6, -0.3, z - 0.004}});
    EXPECT_EQ(d.count, 4u);
    EXPECT_NEAR(d.max, 0.004, 1e-12);
    EXPECT_NEAR(d.mean, 0.00175, 1e-12);
    EXPECT_NEAR(d.median, 0.0015, 1e-12);
    EXPECT_NEAR(d.rmse, std::sqrt((1 + 4 + 16) / 4.0) * 1e-3, 1e-12);

    const std::vector<sim::RingMarker>& markers = scene.markers();
    const auto at = [](const cv::Vec3d& v) { return Eigen::Vector3d(v[0], v[1], v[2]); };
    std::vector<sim::FoundMarker> found = {{markers[0].code, at(markers[0].centre) + Eigen::Vector3d(0.003, 0, 0)},
                                           {markers[2].code, at(markers[2].centre)},
                                           {4242, Eigen::Vector3d::Zero()}};
    const sim::MarkerScore s = sim::markerError(scene, found);
    EXPECT_EQ(s.error.count, 2u);
    EXPECT_NEAR(s.error.max, 0.003, 1e-12);
    EXPECT_EQ(s.unknown, std::vector<int>{4242});
    EXPECT_EQ(s.missing.size(), 3u);
    // Found in a sequence's own frame: the frame's similarity brings them into the world.
    const sim::Similarity toSequence = known();
    sim::Similarity toWorld;
    toWorld.scale = 1.0 / toSequence.scale;
    toWorld.rotation = toSequence.rotation.transpose();
    toWorld.translation = -toWorld.scale * (toWorld.rotation * toSequence.translation);
    for (sim::FoundMarker& f : found)
        f.position = toSequence.apply(f.position);
    EXPECT_NEAR(sim::markerError(scene, found, toWorld).error.max, 0.003, 1e-9);
}

TEST(TumFile, RoundTripAndBadLines)
{
    const auto truth = truePath(20);
    const std::string path = tempPath("walk.tum");
    sim::writeTum(path, truth);
    const auto back = sim::readTum(path);
    ASSERT_EQ(back.size(), truth.size());
    for (std::size_t i = 0; i < truth.size(); ++i) {
        EXPECT_NEAR(back[i].time, truth[i].time, 1e-6);
        EXPECT_LT((back[i].position - truth[i].position).norm(), 1e-8);
        EXPECT_LT(back[i].orientation.angularDistance(truth[i].orientation), 1e-8);
        // The file holds the rig in the world: its pose maps the rig origin to the position.
        const sim::Pose worldToRig = back[i].worldToRig();
        EXPECT_LT(cv::norm(worldToRig.inverse().t - cv::Vec3d(back[i].position.x(), back[i].position.y(), back[i].position.z())), 1e-12);
    }
    struct Case {
        std::string line;
        const char* message;
    };
    const Case cases[] = {
        {"1.0 0 0 0 0 0 0", "expected eight numbers"},
        {"1.0 0 0 0 0 0 0 1 9", "expected eight numbers"},
        {"1.0 0 0 zero 0 0 0 1", "expected eight numbers"},
        {"1.0 0 0 0 0 0 0 0.5", "not of unit length"},
        {"1.0 0 0 nan 0 0 0 1", "expected eight numbers"},
        {"1.0 0 0 1e999 0 0 0 1", "expected eight numbers"},
    };
    for (const Case& c : cases) {
        std::ofstream(path) << "# comment\n\n1.0 0 0 0 0 0 0 1\n" << c.line << "\n";
        try {
            sim::readTum(path);
            ADD_FAILURE() << "accepted " << c.line;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(":4: "), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    std::filesystem::remove(path);
    EXPECT_THROW(sim::readTum(path), std::runtime_error);
    EXPECT_THROW(sim::writeTum("/nonexistent/folder/x.tum", truth), std::runtime_error);
}
