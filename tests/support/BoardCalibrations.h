// Board calibrations of the simulated rig's three cameras (colour, IR 0,
// IR 1), all fed with the same board views, from the board points' true
// pixels with Gaussian noise.
#pragma once

#include "src/Devices/Calibration.h"

#include "sim/world/CalibrationBoard.h"
#include "sim/world/Random.h"
#include "sim/world/ScannerRig.h"

#include <vector>

namespace board_test {

namespace Tam = Tamv6m2p4i30t0;

// The rig's cameras in calibration order.
inline std::vector<sim::ScannerRig::Sensor> calibrationCameras(const sim::ScannerRig& rig)
{
    return {rig.color, rig.ir0, rig.ir1};
}

// What one camera detects of the board in one pose (score 1 seen, 0 not).
inline Tam::Calibration::Detection detect(const sim::CalibrationBoard& board, const Tam::CameraSensor& camera,
                                          const sim::Pose& pose, double noisePx, std::uint64_t seed)
{
    Tam::Calibration::Detection detection;
    for (int c = 0; c < 2; ++c)
        for (const sim::BoardPointImage& p :
             sim::boardPointImages(camera, pose, board.points[c], noisePx, sim::hashKey(seed, c)))
            detection[c].push_back({static_cast<float>(p.pixel.x), static_cast<float>(p.pixel.y), p.seen ? 1.0f : 0.0f});
    return detection;
}

// Three calibrations with every pose grabbed; each calibrated when `calibrate` is set.
inline std::vector<Tam::Calibration> boardCalibrations(const sim::ScannerRig& rig, const sim::CalibrationBoard& board,
                                                       const std::vector<sim::Pose>& poses, double noisePx,
                                                       bool calibrate = true)
{
    std::vector<Tam::Calibration> calibrations(3);
    const auto cameras = calibrationCameras(rig);
    for (std::size_t k = 0; k < cameras.size(); ++k) {
        std::vector<cv::Point3f> points[2];
        for (int c = 0; c < 2; ++c)
            for (const cv::Vec3d& p : board.points[c]) points[c].emplace_back(cv::Vec3f(p));
        calibrations[k].initBoard(points[0], points[1], cameras[k]->imageSize());
        for (std::size_t v = 0; v < poses.size(); ++v)
            calibrations[k].grab(detect(board, *cameras[k], poses[v], noisePx, sim::hashKey(17, int(v), int(k))));
        if (calibrate) calibrations[k].calibrateSingleCamera();
    }
    return calibrations;
}

} // namespace board_test
