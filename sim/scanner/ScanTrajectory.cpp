/*
 * Builds a closed camera path from seeded random control points and evaluates it as a
 * world-to-scanner pose at any time. The constructor checks the configuration, draws centres,
 * look-at points and rolls, then overwrites some of them with the requested views. A pose blends
 * these with the spline, adds the swing and the tremor, and turns the result into a rotation and
 * translation. Nothing changes after construction, so poses depend on the time alone.
 */
#include "sim/scanner/ScanTrajectory.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>

namespace KyrSim {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Closed uniform cubic B-spline over cyclic control points at parameter u.
template <class T>
T closedSpline(const std::vector<T>& p, double u)
{
    // The four weights sum to 1. At a whole u they are 1/6, 4/6, 1/6 and 0, so the curve passes
    // near its control points rather than through them. The double modulo in the index keeps i - 1
    // valid at i = 0, where it picks the last point.
    const int n = static_cast<int>(p.size());
    const double f = std::floor(u);
    const int i = static_cast<int>(f);
    const double s = u - f, s2 = s * s, s3 = s2 * s;
    const auto at = [&](int k) { return p[static_cast<std::size_t>(((k % n) + n) % n)]; };
    const double b0 = (1 - s) * (1 - s) * (1 - s) / 6.0, b1 = (3 * s3 - 6 * s2 + 4) / 6.0;
    const double b2 = (-3 * s3 + 3 * s2 + 3 * s + 1) / 6.0, b3 = s3 / 6.0;
    return at(i - 1) * b0 + at(i) * b1 + at(i + 1) * b2 + at(i + 2) * b3;
}

} // namespace

ScanTrajectory::ScanTrajectory(ScanPathConfig config) : m_config(std::move(config))
{
    const ScanPathConfig& c = m_config;
    if (c.frames < 2)
        throw std::invalid_argument("a scanning path needs at least two frames");
    // Written as negated comparisons so that NaN is rejected as well.
    if (!(c.framesPerSecond > 0) || !(c.secondsPerControlPoint > 0))
        throw std::invalid_argument("the frame rate and the control-point spacing must be positive");
    m_loopSeconds = c.frames / c.framesPerSecond;
    // With the defaults the loop lasts 600 / 8 = 75 s and the swing runs from 45 s to 46 s.
    if (c.swingDeg != 0.0 &&
        !(c.swingSeconds > 0 && c.swingStart >= 0 && c.swingStart * m_loopSeconds + c.swingSeconds <= m_loopSeconds))
        throw std::invalid_argument("the fast swing must lie inside the loop");

    std::mt19937_64 rng(c.seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0), phase(0.0, kTwoPi);
    // One draw after another: the order of the draws is fixed.
    const auto random3 = [&](const Eigen::Vector3d& scale) {
        Eigen::Vector3d v;
        for (int a = 0; a < 3; ++a)
            v[a] = scale[a] * unit(rng);
        return v;
    };
    const auto inBox = [&](const Eigen::Vector3d& centre, const Eigen::Vector3d& extent) {
        const Eigen::Vector3d offset = random3(extent);
        // The explicit Vector3d forces the sum to be computed here; a returned Eigen expression
        // would refer to the local offset after it is gone.
        return Eigen::Vector3d(centre + offset);
    };
    // The defaults give 75 / 4 = 18.75, rounded to 19 points. The spacing is therefore
    // approximate, and a short loop still gets 6 points.
    const int points = std::max(6, static_cast<int>(std::lround(m_loopSeconds / c.secondsPerControlPoint)));
    for (int k = 0; k < points; ++k) {
        m_centres.push_back(inBox(c.viewCentre, c.viewExtent));
        m_targets.push_back(inBox(c.targetCentre, c.targetExtent));
        m_rolls.push_back(unit(rng) * c.maxRollDeg * std::numbers::pi / 180.0);
    }
    // Views replace points after all of them are drawn, so adding a view does not shift the random
    // sequence for the others. The tremor draws last for the same reason: switching it off leaves
    // the sweep unchanged.
    holdViews(points);
    if (c.tremor) {
        const auto wave = [&](double size, double hz) {
            const Eigen::Vector3d amplitude = random3(Eigen::Vector3d::Constant(size));
            return Wave{amplitude, hz, phase(rng)};
        };
        m_shake.push_back(wave(1.5e-4, 8.3));
        m_shake.push_back(wave(1.0e-4, 11.7));
        m_turn.push_back(wave(4e-4, 9.1));
    }
}

void ScanTrajectory::holdViews(int points)
{
    std::vector<bool> taken(static_cast<std::size_t>(points), false);
    for (const PathView& v : m_config.views) {
        if (!(v.at >= 0.0 && v.at < 1.0))
            throw std::invalid_argument("a view of the path must lie inside the loop");
        // A view at 0.25 of 19 points rounds to point 5 and holds 5 and 6; one at 0.99 rounds to
        // 19 and wraps to 0. Midway between the held pair they carry 46/48 of the spline's weight.
        // Rolls keep their seeded values.
        const int first = static_cast<int>(std::lround(v.at * points)) % points;
        for (const int k : {first, (first + 1) % points}) {
            if (taken[static_cast<std::size_t>(k)])
                throw std::invalid_argument("two views of the path share a control point");
            taken[static_cast<std::size_t>(k)] = true;
            m_centres[static_cast<std::size_t>(k)] = v.centre;
            m_targets[static_cast<std::size_t>(k)] = v.target;
        }
    }
}

double ScanTrajectory::swingAngle(double t) const
{
    const double start = m_config.swingStart * m_loopSeconds;
    if (m_config.swingDeg == 0.0 || t < start || t > start + m_config.swingSeconds)
        return 0.0;
    // The squared sine starts and ends with zero angular speed, so the swing joins the path
    // without a jerk. For 60 degrees in 1 s it reaches 30 degrees at 0.25 s, 60 at 0.5 s and 0
    // again at 1 s.
    const double s = std::sin(std::numbers::pi * (t - start) / m_config.swingSeconds);
    return m_config.swingDeg * std::numbers::pi / 180.0 * s * s;
}

ScannerPose ScanTrajectory::pose(double seconds) const
{
    // Using floor wraps negative times as well: -1 s becomes 74 s in a 75 s loop. The tremor below
    // takes the unwrapped time, so it does not jump where one loop meets the next.
    const double loopTime = seconds - m_loopSeconds * std::floor(seconds / m_loopSeconds);
    const double u = static_cast<double>(m_centres.size()) * loopTime / m_loopSeconds;
    const auto waves = [seconds](const std::vector<Wave>& list) {
        Eigen::Vector3d sum = Eigen::Vector3d::Zero();
        for (const Wave& w : list)
            sum += w.amplitude * std::sin(kTwoPi * w.hz * seconds + w.phase);
        return sum;
    };
    const Eigen::Vector3d centre = closedSpline(m_centres, u) + waves(m_shake);
    const Eigen::Vector3d down(0, 1, 0);
    Eigen::Vector3d forward = (closedSpline(m_targets, u) - centre).normalized();
    forward = Eigen::AngleAxisd(swingAngle(loopTime), down) * forward;
    // Needs a viewing direction that is not parallel to the vertical, or the cross product gives
    // no x axis.
    const Eigen::Vector3d x0 = down.cross(forward).normalized(), y0 = forward.cross(x0);
    const double roll = closedSpline(m_rolls, u);
    Eigen::Matrix3d rigToWorld;
    rigToWorld.col(0) = std::cos(roll) * x0 + std::sin(roll) * y0;
    rigToWorld.col(1) = -std::sin(roll) * x0 + std::cos(roll) * y0;
    rigToWorld.col(2) = forward;
    const Eigen::Vector3d turn = waves(m_turn);
    // Without tremor the turn is zero and has no axis to normalize.
    if (turn.norm() > 0)
        rigToWorld = rigToWorld * Eigen::AngleAxisd(turn.norm(), turn.normalized()).toRotationMatrix();
    ScannerPose p;
    p.rotation = rigToWorld.transpose();
    // A world point maps to R * (x - centre), which makes the translation -R * centre.
    p.translation = -p.rotation * centre;
    return p;
}

std::vector<PathFrame> ScanTrajectory::frames(int dropFirst, int dropCount) const
{
    if (dropCount < 0 || (dropCount > 0 && (dropFirst < 0 || dropFirst + dropCount > m_config.frames)))
        throw std::invalid_argument("the dropped span must lie inside the loop");
    std::vector<PathFrame> out;
    out.reserve(static_cast<std::size_t>(m_config.frames));
    // Remaining frames keep their own numbers and times, so a dropped span shows as a gap. At 8
    // frames per second, frame 3 is stamped 375 ms.
    for (int i = 0; i < m_config.frames; ++i)
        if (dropCount == 0 || i < dropFirst || i >= dropFirst + dropCount)
            out.push_back({i, std::llround(i * 1000.0 / m_config.framesPerSecond)});
    return out;
}

int ScanTrajectory::swingFirstFrame() const
{
    // Rounded up here and down for the last frame, so both lie within the swing: frames 360 and
    // 368 with the defaults.
    return static_cast<int>(std::ceil(m_config.swingStart * m_loopSeconds * m_config.framesPerSecond));
}

int ScanTrajectory::swingLastFrame() const
{
    return static_cast<int>(
        std::floor((m_config.swingStart * m_loopSeconds + m_config.swingSeconds) * m_config.framesPerSecond));
}

} // namespace KyrSim
