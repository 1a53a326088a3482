// The hand-held path of the simulated depth camera before its board: the
// user holds the camera still at one pose for `holdS`, moves it to the next
// over `moveS` (smooth start and stop), and so on; after the last pose the
// camera stays there. While held the hand trembles by `tremorM` (metres, a
// slow wobble of the camera centre well under a pixel at the board).
//
// Poses are world to camera (X_camera = R X_world + t; OpenCV camera frame,
// metres); path time in seconds from the start.
// Thread safety: immutable after construction.
#pragma once

#include "sim/world/ScannerRig.h"

#include <cstdint>
#include <vector>

namespace KyrSim {

class StillPosePath {
public:
    // Throws std::invalid_argument for no poses or a hold or move not above 0.
    StillPosePath(std::vector<sim::Pose> poses, double holdS, double moveS, double tremorM = 1e-4);

    sim::Pose at(double s) const;
    // The pose held at `s`, -1 while the camera moves between two.
    int heldPose(double s) const;
    // When the camera starts to hold pose i.
    double holdStart(int i) const { return i * (m_hold + m_move); }
    double duration() const { return holdStart(static_cast<int>(m_poses.size()) - 1) + m_hold; }
    const std::vector<sim::Pose>& poses() const { return m_poses; }

private:
    std::vector<sim::Pose> m_poses;
    double m_hold, m_move, m_tremor;
};

// Camera poses before a board: for view i the board's middle lies `nearM` to
// `farM` before the camera, off the optical axis up to where the whole board
// stays in the image, the board tilted up to `maxTiltDeg` about an axis in
// its plane and turned about the view up to 10 degrees; every view keeps the
// board's outline inside the true camera's image. Seeded: the same
// arguments give the same poses.
struct BoardViewPlan {
    int views = 48;
    double nearM = 0.38;
    double farM = 0.65;
    double maxTiltDeg = 30.0;
    std::uint64_t seed = 1;
};
std::vector<sim::Pose> boardViewPoses(const BoardViewPlan& plan, const sim::Pose& boardToWorld,
                                      const cv::Rect2d& outline, const Tamv6m2p4i30t0::CameraSensor& camera);

} // namespace KyrSim
