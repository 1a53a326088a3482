/*
 * Builds a fixed room corner with boxes, a ball, a plaque and five ring markers; only the texture
 * seed varies between calls. The surfaces go in first, because the two markers on boxes are placed
 * from the stored centre and rotation of their box. World y points down, so a height above the
 * floor is subtracted from the floor's y.
 */
#include "sim/world/TrackingScene.h"

#include "sim/world/RingMarker.h"

#include <cmath>

namespace sim {

namespace {

cv::Matx33d aboutVertical(double degrees)
{
    const double a = degrees * CV_PI / 180.0;
    return {std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a)};
}

// A box standing on the floor.
int standingBox(Scene& scene, double x, double z, const cv::Vec3d& half, double turnDeg, double albedo)
{
    using L = TrackingSceneLayout;
    // The centre lies half a height above the floor: box A gets y = 0.35 - 0.12 = 0.23 and spans
    // 0.11 to 0.35.
    return scene.addBox({x, L::kFloorY - half[1], z}, half, albedo, aboutVertical(turnDeg));
}

} // namespace

Scene makeTrackingScene(std::uint64_t seed)
{
    using L = TrackingSceneLayout;
    Scene scene;
    scene.setTextureSeed(seed);
    scene.addPlane({0, 0, L::kWallZ}, {0, 0, -1}, 0.8);
    scene.addPlane({0, L::kFloorY, 0}, {0, -1, 0}, 0.7);
    scene.addPlane({L::kLeftWallX, 0, 0}, {1, 0, 0}, 0.75);

    const cv::Vec3d halfA(0.14, 0.12, 0.11), halfB(0.09, 0.18, 0.09), halfC(0.09, 0.05, 0.07);
    const int boxA = standingBox(scene, -0.28, 0.12, halfA, 25.0, 0.6);
    const int boxB = standingBox(scene, 0.3, 0.22, halfB, -15.0, 0.65);
    standingBox(scene, 0.05, -0.12, halfC, 40.0, 0.55);
    scene.addSphere({0.02, L::kFloorY - 0.09, 0.3}, 0.09, 0.7);

    // The plaque with the repetitive pattern, flat on the back wall.
    const int plaque = scene.addBox({-0.2, -0.12, L::kWallZ - 0.008}, {0.14, 0.1, 0.008}, 0.8);
    scene.setTexture(plaque, Texture::tiled(0.048));

    // Entries up to index 40 are read below, so the list must hold at least 41 codes.
    const std::vector<int>& codes = validRingCodes();
    const cv::Vec3d right(1, 0, 0);
    scene.addMarker(codes[0], {0.22, -0.18, L::kWallZ}, {0, 0, -1}, right);
    scene.addMarker(codes[10], {0.58, 0.05, L::kWallZ}, {0, 0, -1}, right);
    scene.addMarker(codes[20], {-0.5, L::kFloorY, -0.15}, {0, -1, 0}, right);
    // Goes from the surface number addBox returned to the box itself. No box is added while the
    // reference is in use.
    const Scene::Box& a = scene.boxes()[static_cast<std::size_t>(scene.surfaces()[static_cast<std::size_t>(boxA)].index)];
    // Local y = -0.12 is the top face; position, normal and right direction all turn with the box.
    scene.addMarker(codes[30], a.center + a.rotation * cv::Vec3d(0.02, -halfA[1], 0), a.rotation * cv::Vec3d(0, -1, 0),
                    a.rotation * right);
    const Scene::Box& b = scene.boxes()[static_cast<std::size_t>(scene.surfaces()[static_cast<std::size_t>(boxB)].index)];
    scene.addMarker(codes[40], b.center + b.rotation * cv::Vec3d(0, -0.06, -halfB[2]), b.rotation * cv::Vec3d(0, 0, -1),
                    b.rotation * right);
    return scene;
}

} // namespace sim
