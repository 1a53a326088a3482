// The motion of the simulated scanner: its pose as a smooth function of the
// path's own time (seconds from the path's start), and what its motion chips
// feel. Poses are world to scanner; the world's y axis points down, so
// gravity is +y. The scanner frame is the rig frame (x right, y down, z
// forward, ScannerRig.h). Derivatives are in the scanner's own axes, as its
// motion chips see them.
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <memory>

namespace KyrSim {

struct ScannerPose {
    Eigen::Matrix3d rotation = Eigen::Matrix3d::Identity(); // world to scanner
    Eigen::Vector3d translation = Eigen::Vector3d::Zero();  // R * X + t
    Eigen::Vector3d centre() const { return -rotation.transpose() * translation; }
};

class Trajectory {
public:
    static constexpr double kGravity = 9.80665;

    virtual ~Trajectory() = default;

    virtual ScannerPose pose(double seconds) const = 0;
    virtual Eigen::Vector3d centre(double seconds) const { return pose(seconds).centre(); }
    // Angular rate of the scanner in its own axes, rad/s. The default
    // differentiates pose() numerically.
    virtual Eigen::Vector3d angularRate(double seconds) const;
    // What an ideal accelerometer reads in the scanner's axes: acceleration
    // minus gravity (at rest: 9.81 m/s^2 pointing up, i.e. -y in world). The
    // default differentiates pose() numerically.
    virtual Eigen::Vector3d specificForce(double seconds) const;
};

// A trajectory bound to the scanner's clock: path time = (clock ms - start
// ms) / 1000, so the path begins when the scanner powers on, whatever the
// clock reads then. The calls take clock seconds.
class ClockedTrajectory {
public:
    ClockedTrajectory(std::shared_ptr<const Trajectory> path, double startMs);

    double pathSeconds(double clockMs) const { return (clockMs - m_startMs) * 1e-3; }
    ScannerPose pose(double clockSeconds) const { return m_path->pose(toPath(clockSeconds)); }
    Eigen::Vector3d centre(double clockSeconds) const { return m_path->centre(toPath(clockSeconds)); }
    Eigen::Vector3d angularRate(double clockSeconds) const { return m_path->angularRate(toPath(clockSeconds)); }
    Eigen::Vector3d specificForce(double clockSeconds) const { return m_path->specificForce(toPath(clockSeconds)); }
    const Trajectory& path() const { return *m_path; }
    double startMs() const { return m_startMs; }

private:
    double toPath(double clockSeconds) const { return clockSeconds - m_startMs * 1e-3; }

    std::shared_ptr<const Trajectory> m_path;
    double m_startMs;
};

} // namespace KyrSim
