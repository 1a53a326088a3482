/*
 * Replays another trajectory on a clock of its own, whose speed can change on the way without a
 * jump in the pose.
 */
#include "sim/scanner/PacedPath.h"

#include <algorithm>
#include <stdexcept>

namespace KyrSim {

PacedPath::PacedPath(std::shared_ptr<const Trajectory> path, double endSeconds)
    : m_path(std::move(path)), m_end(endSeconds)
{
    if (!m_path) throw std::invalid_argument("a paced path needs a path");
    // Written as a negation so that NaN is refused too.
    if (!(endSeconds >= 0.0)) throw std::invalid_argument("a paced path needs an end at or after its start");
}

double PacedPath::pathSeconds(double seconds) const
{
    std::lock_guard lock(m_mutex);
    // Anchored at 2 s on path time 1 with speed 0.5, 6 s gives path time 3.
    return std::min(m_end, m_anchorPath + std::max(0.0, seconds - m_anchorSeconds) * m_speed);
}

ScannerPose PacedPath::pose(double seconds) const { return m_path->pose(pathSeconds(seconds)); }

void PacedPath::setPace(double seconds, double speed)
{
    // Taken under the old pace, and before the lock because pathSeconds locks the same mutex.
    const double now = pathSeconds(seconds);
    std::lock_guard lock(m_mutex);
    m_anchorPath = now;
    m_anchorSeconds = seconds;
    m_speed = std::max(0.0, speed);
}

} // namespace KyrSim
