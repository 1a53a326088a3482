// Ground truth of a planar calibration board seen by the rig's cameras, for
// tests and tools only: the board's points in two marker classes (class 0 an
// asymmetric circle grid, class 1 larger markers around it), a set of board
// poses in front of the rig, and where each point appears in a camera.
//
// Units: metres; the board frame has z = 0 on the board, x right, y down,
// origin at the grid's centre. A board pose is board to rig
// (X_rig = R * X_board + t), so it is the `rigPose` of GroundTruth.h with the
// board as the world. Pixels are distorted image coordinates with centres at
// integer values.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "VekCamCal/CameraSensor.h"
#include "sim/world/ScannerRig.h"

namespace sim {

struct CalibrationBoard {
    // Class 0: `rows` rows of `perRow` circles, odd rows shifted by half a
    // column pitch (pitch 2 * spacing, row distance spacing). Class 1: the
    // grid's four corners and four edge middles, `margin` outside the grid.
    static CalibrationBoard make(int rows = 9, int perRow = 6, double spacing = 0.03, double margin = 0.045);

    std::array<std::vector<cv::Vec3d>, 2> points;
};

// `count` board poses 0.5 to 0.9 m in front of the rig, shifted across the
// field of view and tilted by up to about 30 degrees, the same for a count.
std::vector<Pose> calibrationBoardPoses(int count = 15);

// One board point in one camera: its pixel, with Gaussian noise of `noisePx`
// added, and whether the camera sees it (in front of the camera, the noiseless
// pixel inside the image, the board's front side towards the camera).
struct BoardPointImage {
    cv::Point2d pixel;
    cv::Point2d truePixel;
    bool seen = false;
};
std::vector<BoardPointImage> boardPointImages(const Tamv6m2p4i30t0::CameraSensor& camera, const Pose& boardToRig,
                                              const std::vector<cv::Vec3d>& points, double noisePx,
                                              std::uint64_t seed);

} // namespace sim
