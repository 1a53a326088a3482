// A long hand-held scanning path that comes back to its start: the scanner
// sweeps through a region in front of a scene while it looks at points of
// the scene, with a slow roll, a fast swing away and back (where tracking is
// expected to fail and recover), and a small tremor. Deterministic from the
// seed. Conventions in Trajectory.h (world to scanner, y down, seconds).
//
// One loop lasts frames / framesPerSecond seconds: the scanner's centre and
// its point of regard follow closed, twice continuously differentiable cubic
// B-splines through seeded control points, so the loop ends where it began
// (up to the tremor) and the motion chips feel a smooth motion. After a loop
// the path starts the next one. Views (ScanPathConfig::views) take the place
// of control points, so the path holds them as a user would.
#pragma once

#include "sim/scanner/Trajectory.h"
#include "sim/world/TrackingScene.h"

#include <cstdint>
#include <vector>

namespace KyrSim {

inline Eigen::Vector3d toEigen(const cv::Vec3d& v) { return {v[0], v[1], v[2]}; }

// A view the path holds for a while, as a user holds the scanner over a part
// of the scene the sweep only grazes: where the scanner's centre is and the
// point it looks at (world, metres), and where in the loop (a fraction from
// 0 to 1) the path reaches it.
struct PathView {
    Eigen::Vector3d centre = Eigen::Vector3d::Zero();
    Eigen::Vector3d target = Eigen::Vector3d::UnitZ();
    double at = 0.25;
};

struct ScanPathConfig {
    int frames = 600;              // frames of one loop (300 to 3000 for the long runs)
    double framesPerSecond = 8.0;  // the scanner's rate
    std::uint64_t seed = 1;

    // World region of the scanner's centre and of the points it looks at:
    // centre +- half extent per axis (the tracking scene's by default).
    Eigen::Vector3d viewCentre = toEigen(sim::TrackingSceneLayout::viewCentre());
    Eigen::Vector3d viewExtent = toEigen(sim::TrackingSceneLayout::viewExtent());
    Eigen::Vector3d targetCentre = toEigen(sim::TrackingSceneLayout::targetCentre());
    Eigen::Vector3d targetExtent = toEigen(sim::TrackingSceneLayout::targetExtent());
    double secondsPerControlPoint = 4.0; // sets the sweep speed
    double maxRollDeg = 12.0;

    // The fast segment: a swing about the vertical, out by `swingDeg` and back
    // within `swingSeconds`, starting at `swingStart` of the loop; a swing of
    // 0 leaves it out. The default turns by more than a quarter of the colour
    // camera's view per frame at its fastest.
    double swingStart = 0.6;
    double swingSeconds = 1.0;
    double swingDeg = 60.0;

    bool tremor = true; // tenths of millimetres at 8-12 Hz

    // Views held in place of seeded control points (two neighbouring ones
    // each, so that the path stays near the view for a control-point
    // spacing); the other control points keep their seeded places.
    std::vector<PathView> views;
};

// A frame the scanner delivers: its number in the loop and its time stamp.
struct PathFrame {
    int index = 0;
    std::int64_t timeMs = 0; // milliseconds on the path (frame index * 1000 / rate, rounded)
    double seconds() const { return static_cast<double>(timeMs) * 1e-3; }
};

class ScanTrajectory : public Trajectory {
public:
    // Throws std::invalid_argument for fewer than 2 frames, a rate or control
    // point spacing that is not positive, a swing outside the loop, or views
    // outside the loop or sharing control points.
    explicit ScanTrajectory(ScanPathConfig config = {});

    ScannerPose pose(double seconds) const override;

    const ScanPathConfig& config() const { return m_config; }
    double loopSeconds() const { return m_loopSeconds; }
    // The loop's frames, without the `dropCount` frames from `dropFirst` on
    // (a span the scanner does not deliver); throws std::invalid_argument
    // for a span outside the loop.
    std::vector<PathFrame> frames(int dropFirst = 0, int dropCount = 0) const;
    // Frames (in the loop's numbering) of the fast segment.
    int swingFirstFrame() const;
    int swingLastFrame() const;

private:
    double swingAngle(double loopSeconds) const;
    void holdViews(int points);

    ScanPathConfig m_config;
    double m_loopSeconds = 0.0;
    std::vector<Eigen::Vector3d> m_centres, m_targets;
    std::vector<double> m_rolls;
    struct Wave { Eigen::Vector3d amplitude; double hz, phase; };
    std::vector<Wave> m_shake, m_turn;
};

} // namespace KyrSim
