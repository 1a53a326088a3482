// A hand-held scanner's motion: slow, smooth sweeps with a small tremor on
// top. Poses are world-to-scanner; the world's y axis points down, so gravity
// is +y. Derivatives are in the scanner's own axes, as its motion chips see them.
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <vector>

namespace KyrSim {

struct ScannerPose {
    Eigen::Matrix3d rotation = Eigen::Matrix3d::Identity(); // world to scanner
    Eigen::Vector3d translation = Eigen::Vector3d::Zero();  // R * X + t
    Eigen::Vector3d centre() const { return -rotation.transpose() * translation; }
};

class HandheldTrajectory {
public:
    static constexpr double kGravity = 9.80665;

    struct Wave {
        Eigen::Vector3d amplitude; // metres (position) or radians (rotation vector)
        double frequencyHz;
        double phase;
    };

    // A default sweep in front of a scene about 1 m away, seeded for variety.
    explicit HandheldTrajectory(unsigned seed = 1);
    HandheldTrajectory(Eigen::Vector3d startCentre, std::vector<Wave> positionWaves, std::vector<Wave> rotationWaves);

    ScannerPose pose(double seconds) const;
    Eigen::Vector3d centre(double seconds) const;
    // Angular rate of the scanner in its own axes, rad/s.
    Eigen::Vector3d angularRate(double seconds) const;
    // What an ideal accelerometer reads in the scanner's axes: acceleration
    // minus gravity (at rest: 9.81 m/s^2 pointing up, i.e. -y in world).
    Eigen::Vector3d specificForce(double seconds) const;

private:
    Eigen::Matrix3d rotation(double seconds) const;
    Eigen::Vector3d acceleration(double seconds) const;

    Eigen::Vector3d m_start;
    std::vector<Wave> m_position;
    std::vector<Wave> m_rotation;
};

} // namespace KyrSim
