// A hand-held scanner's motion: slow, smooth sweeps with a small tremor on
// top, without end (conventions in Trajectory.h).
#pragma once

#include "sim/scanner/Trajectory.h"

#include <vector>

namespace KyrSim {

class HandheldTrajectory : public Trajectory {
public:
    struct Wave {
        Eigen::Vector3d amplitude; // metres (position) or radians (rotation vector)
        double frequencyHz;
        double phase;
    };

    // A default sweep in front of a scene about 1 m away, seeded for variety.
    explicit HandheldTrajectory(unsigned seed = 1);
    HandheldTrajectory(Eigen::Vector3d startCentre, std::vector<Wave> positionWaves, std::vector<Wave> rotationWaves);

    ScannerPose pose(double seconds) const override;
    Eigen::Vector3d centre(double seconds) const override;
    // From the waves' exact acceleration.
    Eigen::Vector3d specificForce(double seconds) const override;

private:
    Eigen::Matrix3d rotation(double seconds) const;
    Eigen::Vector3d acceleration(double seconds) const;

    Eigen::Vector3d m_start;
    std::vector<Wave> m_position;
    std::vector<Wave> m_rotation;
};

} // namespace KyrSim
