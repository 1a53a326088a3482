// A path walked at a pace set while the scanner runs: the scanner rests at
// the path's start until the pace is first set, then moves along it at
// `speed` seconds of path per second of clock. Changing the pace keeps the
// position on the path (the path time is continuous), so a driver can hold
// the motion per delivered frame constant on a machine whose frame rate
// varies: with the speed at (delivered frames per second) / (the path's
// frames per second), every frame moves one frame period along the path.
// The path ends at `endSeconds` of path time: the scanner rests there after.
// Thread-safe: the scanner's threads read poses while the driver sets the pace.
#pragma once

#include "sim/scanner/Trajectory.h"

#include <memory>
#include <mutex>

namespace KyrSim {

class PacedPath : public Trajectory {
public:
    // Throws std::invalid_argument for a null path or a negative end.
    PacedPath(std::shared_ptr<const Trajectory> path, double endSeconds);

    ScannerPose pose(double seconds) const override;

    // From `seconds` (the caller's time on the same clock as pose()) on, the
    // path moves at `speed` (>= 0; a negative speed counts as 0).
    void setPace(double seconds, double speed);
    // The path time at `seconds` (0 to endSeconds).
    double pathSeconds(double seconds) const;

private:
    std::shared_ptr<const Trajectory> m_path;
    double m_end;
    mutable std::mutex m_mutex;
    double m_anchorSeconds = 0.0; // caller time of the last pace change
    double m_anchorPath = 0.0;    // path time then
    double m_speed = 0.0;
};

} // namespace KyrSim
