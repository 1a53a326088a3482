#include "sim/scanner/Trajectory.h"

#include <stdexcept>

namespace KyrSim {

namespace {
constexpr double kRateStep = 1e-5;  // seconds, central differences of the rotation
constexpr double kForceStep = 1e-3; // seconds, second differences of the position
} // namespace

Eigen::Vector3d Trajectory::angularRate(double seconds) const
{
    // R(t) maps world to scanner, dR/dt = -[w]x R with w in scanner axes.
    const Eigen::Matrix3d delta = pose(seconds + kRateStep).rotation * pose(seconds - kRateStep).rotation.transpose();
    const Eigen::AngleAxisd aa(delta);
    return -aa.axis() * aa.angle() / (2.0 * kRateStep);
}

Eigen::Vector3d Trajectory::specificForce(double seconds) const
{
    const double h = kForceStep;
    const Eigen::Vector3d acceleration = (centre(seconds + h) - 2.0 * centre(seconds) + centre(seconds - h)) / (h * h);
    const Eigen::Vector3d gravity(0.0, kGravity, 0.0);
    return pose(seconds).rotation * (acceleration - gravity);
}

ClockedTrajectory::ClockedTrajectory(std::shared_ptr<const Trajectory> path, double startMs)
    : m_path(std::move(path)), m_startMs(startMs)
{
    if (!m_path)
        throw std::invalid_argument("a clocked trajectory needs a path");
}

} // namespace KyrSim
