// The observation level of an in-field capture: a flat board held before the
// scanner in several poses, lit by the true beams, each dot as both infrared
// cameras see it (exact projection through the true lens plus pixel noise)
// and its projector position. No images: the fit of the in-field calibration
// is scored on these against the rig's truth.
//
// Frames and units: the device frame of RigTruth.h (colour camera at the
// origin, metres, x right, y down, z forward); each board pose maps board
// coordinates (the board in z = 0, centred on its origin) into it. Pixels of
// channels 20 and 21 as the cameras' images hold them; projector positions
// relative to its image centre (the true beam table).
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "sim/calibration/RigTruth.h"

namespace sim {

struct InfieldObservationPlan {
    int frames = 12;
    double nearest = 0.45, farthest = 1.1; // board centre distance along the device z axis
    double maxTiltDeg = 25.0;              // about the board's x and y axes, each
    double boardWidth = 1.2, boardHeight = 0.9;
    int dotsPerFrame = 1500;               // at most; an even sample of the dots on the board
    double pixelNoise = 0.05;              // standard deviation in both infrared images
    bool brightOnly = false;               // only the bright beams
    std::uint64_t seed = 1;
};

struct InfieldObservedDot {
    int beam = -1;
    cv::Point2f ir0, ir1;   // channels 20 and 21, with noise
    cv::Point2f projector;  // the true beam position
    cv::Point3d board;      // where the beam meets the board, board frame (z = 0)
};

struct InfieldObservedFrame {
    Pose boardToDevice;
    std::vector<InfieldObservedDot> dots;
};

// Throws std::invalid_argument for a plan without frames or dots, a negative
// noise or distances out of order.
std::vector<InfieldObservedFrame> observeInfieldBoard(const RigTruth& truth, const InfieldObservationPlan& plan);

} // namespace sim
