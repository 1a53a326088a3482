// Small pose helpers of the calibration captures (Pose of ScannerRig.h:
// X_to = R X_from + t; viewer frames x right, y down, z forward).
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

#include "sim/calibration/RigTruth.h"
#include "sim/world/Random.h"

namespace sim {

// World to viewer for a viewer at `eye` looking at `target`, its image's y
// axis as close to `down` as the view direction allows.
Pose lookAt(const cv::Vec3d& eye, const cv::Vec3d& target, const cv::Vec3d& down = {0, 1, 0});

// Rotation by `angle` (radians) about `axis` (any length but 0).
cv::Matx33d axisAngle(const cv::Vec3d& axis, double angle);

// (a then b).apply(x) = a.apply(b.apply(x)).
inline Pose compose(const Pose& a, const Pose& b) { return {a.R * b.R, a.R * b.t + a.t}; }

// The rig pose (world to rig) that puts the rig's colour camera at the
// given world-to-camera pose.
Pose rigForColourView(const RigTruth& truth, const Pose& worldToColour);

// A uniform double in [lo, hi) from a seed and a key.
inline double uniformIn(double lo, double hi, std::uint64_t seed, std::int64_t a, std::int64_t b = 0, std::int64_t c = 0)
{
    return lo + (hi - lo) * static_cast<double>(hashKey(seed, a, b, c) >> 11) * 0x1.0p-53;
}

} // namespace sim
