/*
 * Checks the camera geometry helpers on synthetic frames whose poses and pinhole camera are known.
 * LineScene projects points from its own stored poses, so its pixels are an independent reference
 * for the matrices the helpers build from a Frame. pixel() brings those matrices to the same pixel
 * coordinates. The remaining tests need no reference: they use algebraic identities, such as the
 * epipolar constraint, and inputs that must fail.
 */
#include "src/Tracking/LineGeometry.h"
#include "tests/src/Tracking/LineScene.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

using namespace Kyr::Edges::Geometry;
using line_test::LineScene;

namespace {

Eigen::Vector2d pixel(const Matrix34d& P, const Eigen::Vector3d& X)
{
    return (P * X.homogeneous()).hnormalized();
}

} // namespace

TEST(LineGeometry, FramesAndProjectionsAgreeWithTheirPoses)
{
    LineScene scene;
    scene.addArc(3, 60.0);
    // This frame looks away from the origin, so its viewing axis differs in kind from those of the
    // arc.
    scene.addFrame({0.3, -1.0, 1.5}, {0.1, 0.2, 0.0});
    const KyrCamera* camera = scene.sequence->camera();
    const Eigen::Vector3d X(0.1, -0.2, 0.3);
    for (std::size_t i = 0; i < scene.frames.size(); ++i) {
        const Frame* f = scene.frames[i].get();
        const Eigen::Vector3d C = egExtrinsicCameraCenter(f);
        // The centre maps to the camera origin in both flavours.
        EXPECT_LT((egExtrinsicMat3x4(f) * C.homogeneous()).norm(), 1e-12);
        const Vek_1_1::Vec3d<double> origin = vekExtrinsicGlobalToFrame(f).transform({C.x(), C.y(), C.z()});
        EXPECT_LT(std::hypot(origin.x, origin.y, origin.z), 1e-12);
        // The projection matrix images a point where the pose does.
        const cv::Point2d expected = scene.project(i, {X.x(), X.y(), X.z()});
        const Eigen::Vector2d x = pixel(egFullProjectionMat3x4(f, camera), X);
        EXPECT_NEAR(x.x(), expected.x, 1e-9);
        EXPECT_NEAR(x.y(), expected.y, 1e-9);
        // A point along the viewing ray of that pixel images there again.
        const Eigen::Vector3d ray = egViewRayDirection(egFullProjectionMat3x4(f, camera), x);
        EXPECT_NEAR(ray.norm(), 1.0, 1e-12);
        // P maps C to zero, so P (C + d ray) is d times one fixed vector and the depth cancels in
        // the division.
        for (const double d : {0.5, 3.0}) EXPECT_LT((pixel(egFullProjectionMat3x4(f, camera), C + d * ray) - x).norm(), 1e-9);
    }
    // Epipolar constraint for every pair.
    for (std::size_t i = 0; i < scene.frames.size(); ++i)
        for (std::size_t j = 0; j < scene.frames.size(); ++j) {
            // A frame paired with itself has no baseline, hence no epipolar geometry.
            if (i == j) continue;
            const Matrix34d P1 = egFullProjectionMat3x4(scene.frames[i].get(), camera);
            const Matrix34d P2 = egFullProjectionMat3x4(scene.frames[j].get(), camera);
            const Eigen::Matrix3d F = egFundamentalMatFromP(P1, P2);
            // F and homogeneous points are defined only up to scale; unit length gives the
            // tolerance below a fixed meaning.
            const Eigen::Vector3d x1 = (P1 * X.homogeneous()).normalized(), x2 = (P2 * X.homogeneous()).normalized();
            EXPECT_NEAR(x2.dot(F.normalized() * x1), 0.0, 1e-12);
        }
}

TEST(LineGeometry, InverseIntrinsicAndPureTranslation)
{
    Eigen::Matrix3d K;
    // Skew, unequal focal lengths and a last entry of 2 rule out an inverse that assumes a simple
    // K.
    K << 480.0, 0.7, 321.5, 0.0, 470.0, 243.0, 0.0, 0.0, 2.0;
    EXPECT_TRUE((egCalcInverseIntrinsic(K) * K).isIdentity(1e-12));
    // A translation along x: matching pixels share a row.
    const Eigen::Matrix3d F = fundamentalMatPureTranslation(3.0, 0.0);
    EXPECT_NEAR(Eigen::Vector3d(12.0, 5.0, 1.0).dot(F * Eigen::Vector3d(40.0, 5.0, 1.0)), 0.0, 1e-12);
    // One row apart must violate the constraint; without this check an all-zero matrix would pass.
    EXPECT_GT(std::abs(Eigen::Vector3d(12.0, 6.0, 1.0).dot(F * Eigen::Vector3d(40.0, 5.0, 1.0))), 0.5);
}

TEST(LineGeometry, ProjectedLineIsNormalisedOrFailsForAPoint)
{
    LineScene scene;
    scene.addFrame({0.0, -2.0, 0.0});
    const Matrix34d P = egFullProjectionMat3x4(scene.frames[0].get(), scene.sequence->camera());
    const Eigen::Vector3d X1(-0.2, 0.0, 0.1), X2(0.3, 0.1, -0.1);
    Eigen::Vector3d l;
    ASSERT_TRUE(projectLineNormalized(P, X1, X2, &l, 1e-6));
    EXPECT_NEAR(l.head<2>().norm(), 1.0, 1e-12);
    // With a unit normal and a third pixel component of 1, this product is the distance in pixels.
    EXPECT_NEAR(l.dot(pixel(P, X1).homogeneous()), 0.0, 1e-9);
    EXPECT_NEAR(l.dot(pixel(P, X2).homogeneous()), 0.0, 1e-9);

    const Eigen::Vector3d C = egExtrinsicCameraCenter(scene.frames[0].get());
    const Eigen::Vector3d untouched(7.0, 8.0, 9.0);
    // Two equal points, or one at the camera centre, whose image is the zero vector, leave no line
    // to normalise.
    for (const auto& [a, b] : {std::pair{X1, X1}, std::pair{C, X2}}) {
        Eigen::Vector3d out = untouched;
        EXPECT_FALSE(projectLineNormalized(P, a, b, &out, 1e-6));
        EXPECT_EQ(out, untouched);
    }
}
