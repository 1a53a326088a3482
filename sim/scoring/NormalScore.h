// The normals of a point cloud against the simulated world's true surface
// normals: for each point near a surface, the angle between its normal and
// the normal of the nearest surface on the side the scene faces
// (Scene::normalAt). A normal that points into the surface (negative dot
// product) is flipped; its angle is above 90 degrees.
//
// Points and normals in world coordinates (metres; normals of any length,
// zero or non-finite ones count as missing). Angles in degrees.
#pragma once

#include "sim/world/Scene.h"

#include <Eigen/Core>

#include <cstddef>
#include <optional>
#include <vector>

namespace sim {

struct NormalFigures {
    std::size_t scored = 0;        // points within strayDistance of a surface with a usable normal
    std::size_t missing = 0;       // such points whose normal is zero or not finite
    double medianDegrees = 0.0;    // of the scored points
    double p95Degrees = 0.0;
    double beyond30Share = 0.0;    // share of the scored points more than 30 degrees off
    double flippedShare = 0.0;     // share of the scored points pointing into their surface
};

// Nothing when no point has a normal to score (no normals, sizes that
// differ, or no point near a surface).
std::optional<NormalFigures> scoreNormals(const Scene& scene, const std::vector<Eigen::Vector3d>& points,
                                          const std::vector<Eigen::Vector3d>& normals, double strayDistance = 0.005);

} // namespace sim
