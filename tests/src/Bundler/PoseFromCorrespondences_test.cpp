/*
 * Builds image points from a known relative pose and checks that triangulation, the decomposition
 * of an essential matrix and the start from many correspondences recover it. The second camera
 * sees R * X + t, and image points are normalised coordinates without intrinsics.
 */
#include "src/Bundler/PoseFromCorrespondences.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

using namespace Tamv6m2p4i30t0;

namespace {

Eigen::Matrix3d skew(const Eigen::Vector3d& v)
{
    Eigen::Matrix3d m;
    m << 0, -v.z(), v.y(), v.z(), 0, -v.x(), -v.y(), v.x(), 0;
    return m;
}

Eigen::Vector2d image(const Eigen::Vector3d& p) { return {p.x() / p.z(), p.y() / p.z()}; }

} // namespace

TEST(PoseFromEssential, RecoversTheRelativePoseAndTheRayPoint)
{
    const Eigen::Matrix3d R = Eigen::AngleAxisd(0.2, Eigen::Vector3d(0.1, 1.0, 0.3).normalized()).matrix();
    const Eigen::Vector3d t = Eigen::Vector3d(-0.7, 0.1, 0.2).normalized();
    const Eigen::Vector3d X(0.3, -0.2, 4.0);
    const Eigen::Vector2d x1 = image(X), x2 = image(R * X + t);
    EXPECT_LT((triangulateRays(x1, x2, R, t) - X).norm(), 1e-9);

    // Any scale and sign of E describe the same pose.
    for (const double scale : {1.0, -3.0}) {
        Eigen::Matrix3d Rc;
        Eigen::Vector3d tc;
        // The matrix alone leaves the sign of t and one of two rotations open; the ray pair
        // decides, because the point must lie in front of both cameras. Its length is lost too, so
        // t is a unit vector here.
        ASSERT_TRUE(poseFromEssential(scale * skew(t) * R, x1, x2, Rc, tc)) << scale;
        EXPECT_LT((Rc - R).norm(), 1e-9);
        EXPECT_LT((tc - t).norm(), 1e-9);
    }
}

TEST(EssentialStart, CountsAndInliers)
{
    const Eigen::Matrix3d R = Eigen::AngleAxisd(0.1, Eigen::Vector3d::UnitY()).matrix();
    const Eigen::Vector3d t(-0.5, 0.05, 0.0);
    std::vector<cv::Point2f> ref, frm;
    for (int i = 0; i < 40; ++i) {
        // Depths vary between 3 and 5, which keeps the points off a common plane.
        const Eigen::Vector3d X(-1.0 + 0.05 * i, 0.7 * std::sin(1.3 * i), 4.0 + std::cos(0.7 * i));
        const Eigen::Vector2d a = image(X), b = image(R * X + t);
        ref.emplace_back(static_cast<float>(a.x()), static_cast<float>(a.y()));
        frm.emplace_back(static_cast<float>(b.x()), static_cast<float>(b.y()));
    }
    // With t.z = 0 the epipolar lines in the second image all run along (-0.5, 0.05). A shift of
    // 0.05 in x therefore leaves its line by only about 0.005, five times the 0.001 passed below.
    frm[5].x += 0.05f;  // one gross mismatch

    const std::vector<cv::Point2f> ref29(ref.begin(), ref.begin() + 29), frm29(frm.begin(), frm.begin() + 29);
    EXPECT_EQ(essentialStart(ref29, frm29, 0.001).outcome, EssentialStart::TooFewCorrespondences);

    const EssentialStart s = essentialStart(ref, frm, 0.001);
    ASSERT_EQ(s.outcome, EssentialStart::Posed);
    EXPECT_EQ(s.kept, 39);
    EXPECT_EQ(s.inlier[5], 0);
    EXPECT_LT((s.R - R).norm(), 1e-3);
    EXPECT_LT((s.t - t.normalized()).norm(), 1e-2);
}
