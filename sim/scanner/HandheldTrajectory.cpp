/*
 * Computes the motion in closed form: a start point plus sums of sine waves, with one set for
 * position and one for the rotation vector. Each result follows from the time alone, so times may
 * be asked for in any order. Pose and specific force draw on the same waves, which keeps motion
 * readings consistent with the views.
 */
#include "sim/scanner/HandheldTrajectory.h"

#include <cmath>
#include <numbers>
#include <random>

namespace KyrSim {

namespace {
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Derivative 0 gives the sum, and any other value gives the second time derivative, so 1 does not
// yield a velocity. The omega squared factor makes the tremor count: 1e-4 m at 11.7 Hz peaks near
// 0.54 m/s², 0.25 m at 0.05 Hz only near 0.025.
Eigen::Vector3d sumWaves(const std::vector<HandheldTrajectory::Wave>& waves, double t, int derivative)
{
    Eigen::Vector3d sum = Eigen::Vector3d::Zero();
    for (const auto& w : waves) {
        const double omega = kTwoPi * w.frequencyHz;
        const double arg = omega * t + w.phase;
        if (derivative == 0)
            sum += w.amplitude * std::sin(arg);
        else
            sum -= w.amplitude * (omega * omega * std::sin(arg));
    }
    return sum;
}
} // namespace

HandheldTrajectory::HandheldTrajectory(unsigned seed) : m_start(0.0, 0.0, -1.0)
{
    // All waves draw from this one generator, so adding or reordering a wave changes the later
    // ones for the same seed.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> phase(0.0, kTwoPi);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    auto vec = [&](double scale) -> Eigen::Vector3d { return Eigen::Vector3d(unit(rng), unit(rng), unit(rng)) * scale; };
    // Sweeps of a few decimetres over several seconds, and a tremor of about
    // a tenth of a millimetre at 8-12 Hz.
    m_position = {{vec(0.25), 0.05, phase(rng)}, {vec(0.10), 0.13, phase(rng)}, {vec(0.03), 0.4, phase(rng)},
                  {vec(1.5e-4), 8.3, phase(rng)}, {vec(1.0e-4), 11.7, phase(rng)}};
    m_rotation = {{vec(0.30), 0.04, phase(rng)}, {vec(0.10), 0.11, phase(rng)}, {vec(0.02), 0.5, phase(rng)},
                  {vec(4e-4), 9.1, phase(rng)}};
}

HandheldTrajectory::HandheldTrajectory(Eigen::Vector3d startCentre, std::vector<Wave> positionWaves,
                                       std::vector<Wave> rotationWaves)
    : m_start(std::move(startCentre)), m_position(std::move(positionWaves)), m_rotation(std::move(rotationWaves))
{
}

Eigen::Vector3d HandheldTrajectory::centre(double seconds) const
{
    return m_start + sumWaves(m_position, seconds, 0);
}

Eigen::Matrix3d HandheldTrajectory::rotation(double seconds) const
{
    const Eigen::Vector3d r = sumWaves(m_rotation, seconds, 0);
    const double angle = r.norm();
    // The length of r is the angle and its direction the axis; near zero length the division below
    // would give no usable axis.
    if (angle < 1e-15)
        return Eigen::Matrix3d::Identity();
    return Eigen::AngleAxisd(angle, r / angle).toRotationMatrix();
}

ScannerPose HandheldTrajectory::pose(double seconds) const
{
    ScannerPose p;
    p.rotation = rotation(seconds);
    // The pose maps world to scanner, and the centre must map to zero, hence t = -R c.
    p.translation = -p.rotation * centre(seconds);
    return p;
}

Eigen::Vector3d HandheldTrajectory::acceleration(double seconds) const
{
    return sumWaves(m_position, seconds, 2);
}

Eigen::Vector3d HandheldTrajectory::specificForce(double seconds) const
{
    // World gravity points along +y, so an unrotated scanner without acceleration reads (0,
    // -kGravity, 0).
    const Eigen::Vector3d gravity(0.0, kGravity, 0.0);
    return rotation(seconds) * (acceleration(seconds) - gravity);
}

} // namespace KyrSim
