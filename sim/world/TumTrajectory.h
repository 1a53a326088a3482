// Time-stamped rig poses and their text file, the TUM trajectory format:
// one pose per line, "timestamp tx ty tz qx qy qz qw", separated by blanks;
// lines starting with '#' and empty lines are comments.
//
// A line holds the rig's pose in the world: (tx, ty, tz) is the rig's origin
// in world coordinates and the unit quaternion (qx, qy, qz, qw) turns rig
// coordinates into world coordinates, X_world = q * X_rig + t. This is the
// inverse of the world-to-rig Pose the renderers take. Time stamps are in
// seconds, the recording's frame time stamps (millisecond steps).
#pragma once

#include <string>
#include <vector>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "sim/world/ScannerRig.h"

namespace sim {

struct StampedPose {
    double time = 0.0;                                              // seconds
    Eigen::Vector3d position = Eigen::Vector3d::Zero();             // rig origin in the world
    Eigen::Quaterniond orientation = Eigen::Quaterniond::Identity(); // rig to world

    static StampedPose fromWorldToRig(double time, const Pose& worldToRig);
    Pose worldToRig() const;
};

// Throws std::runtime_error when the file cannot be written.
void writeTum(const std::string& path, const std::vector<StampedPose>& poses);
// Throws std::runtime_error naming the file and line for a line that is not
// eight finite numbers or whose quaternion is not (nearly) of unit length.
std::vector<StampedPose> readTum(const std::string& path);

} // namespace sim
