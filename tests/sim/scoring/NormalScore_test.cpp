// Scoring a cloud's normals against the scene's surfaces: known angles on a
// wall and a ball, flipped normals, missing ones, and what is not scored.
#include "sim/scoring/NormalScore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// A wall at z = 1 facing the scanner (-z) and a ball of radius 0.1 at the origin.
sim::Scene wallAndBall()
{
    sim::Scene s;
    s.addPlane({0, 0, 1}, {0, 0, -1}, 0.8);
    s.addSphere({0, 0, 0}, 0.1, 0.7);
    return s;
}

// The wall's normal tilted by `degrees` about the x axis.
Eigen::Vector3d tilted(double degrees)
{
    const double a = degrees * std::numbers::pi / 180.0;
    return {0.0, std::sin(a), -std::cos(a)};
}

} // namespace

TEST(NormalScore, AnglesAgainstTheNearestSurfacesSideThatFacesTheScene)
{
    const sim::Scene scene = wallAndBall();
    // Ten wall points tilted 0, 1, ... 9 degrees, and one flipped; on the
    // ball's top the outward normal (0, 1, 0) scaled (lengths do not count).
    std::vector<Eigen::Vector3d> points, normals;
    for (int i = 0; i < 10; ++i) {
        points.emplace_back(0.3 + 0.01 * i, 0.2, 1.0);
        normals.push_back(tilted(i));
    }
    points.emplace_back(0.5, 0.5, 1.0);
    normals.emplace_back(0.0, 0.0, 1.0); // into the wall: 180 degrees
    points.emplace_back(0.0, 0.1, 0.0);
    normals.emplace_back(0.0, 3.0, 0.0);
    const auto f = sim::scoreNormals(scene, points, normals);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->scored, 12u);
    EXPECT_EQ(f->missing, 0u);
    // Sorted: 0 (ball), 0, 1, ..., 9, 180; the nearest-rank median of 12 is the 6th: 4 degrees.
    EXPECT_NEAR(f->medianDegrees, 4.0, 1e-9);
    EXPECT_NEAR(f->p95Degrees, 180.0, 1e-9) << "rank 12 of 12";
    EXPECT_NEAR(f->flippedShare, 1.0 / 12.0, 1e-12);
    EXPECT_NEAR(f->beyond30Share, 1.0 / 12.0, 1e-12);
}

TEST(NormalScore, StraysAndMissingNormalsAreNotScored)
{
    const sim::Scene scene = wallAndBall();
    const std::vector<Eigen::Vector3d> points = {
        {0.3, 0.2, 1.002},  // on the wall (2 mm off)
        {0.3, 0.2, 0.9},    // a stray, 10 cm off every surface
        {0.4, 0.2, 1.0},    // on the wall, no normal
        {0.5, 0.2, 1.0},    // on the wall, a normal that is not a number
    };
    const std::vector<Eigen::Vector3d> normals = {
        tilted(31), tilted(0), {0, 0, 0}, {std::nan(""), 0, -1},
    };
    const auto f = sim::scoreNormals(scene, points, normals);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->scored, 1u);
    EXPECT_EQ(f->missing, 2u);
    EXPECT_NEAR(f->medianDegrees, 31.0, 1e-9);
    EXPECT_EQ(f->beyond30Share, 1.0);
    EXPECT_EQ(f->flippedShare, 0.0);

    EXPECT_FALSE(sim::scoreNormals(scene, points, {})) << "a cloud without normals";
    EXPECT_FALSE(sim::scoreNormals(scene, points, {normals[0]})) << "one normal for four points";
    EXPECT_FALSE(sim::scoreNormals(scene, {points[1]}, {normals[1]})) << "only a stray";
}
