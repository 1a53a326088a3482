// The standard scene for tracking, loop closing, lines, ring markers and
// colour: a room corner about a metre in front of the scanner's start
// (which looks along +z from about z = -0.9).
//
//   - back wall (plane z = 0.45), floor (plane y = 0.35, the world's y axis
//     points down) and a left wall (plane x = -0.75), noise-textured;
//   - three boxes of 0.1 to 0.36 m standing on the floor, turned about the
//     vertical: sharp straight edges, a different texture on every face;
//   - a ball of 9 cm radius on the floor;
//   - a thin plaque on the back wall with a tiled (repetitive) texture;
//   - five ring markers of 8 mm dot radius: two on the back wall, one on the
//     floor, one on a box top and one on a box front.
// The geometry is fixed; the seed keys the textures.
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

#include "sim/world/Scene.h"

namespace sim {

struct TrackingSceneLayout {
    static constexpr double kWallZ = 0.45;
    static constexpr double kFloorY = 0.35;
    static constexpr double kLeftWallX = -0.75;
    // Where the scanner stands and what it looks at along the standard paths.
    static cv::Vec3d viewCentre() { return {0.0, -0.1, -0.85}; }
    static cv::Vec3d viewExtent() { return {0.3, 0.1, 0.12}; }   // half ranges around viewCentre
    static cv::Vec3d targetCentre() { return {0.0, 0.08, 0.2}; }
    static cv::Vec3d targetExtent() { return {0.35, 0.17, 0.2}; } // half ranges around targetCentre
    // A view from above onto the floor marker and the box-top marker, which
    // the sweep from viewCentre sees at grazing angles only: about 0.9 m
    // from both, 30 and 50 degrees off their normals.
    static cv::Vec3d markerViewCentre() { return {-0.3, -0.45, -0.55}; }
    static cv::Vec3d markerViewTarget() { return {-0.38, 0.23, -0.02}; }
};

Scene makeTrackingScene(std::uint64_t seed = 1);

} // namespace sim
