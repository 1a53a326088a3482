// The simulated scanner's optics: two 1280x1024 infrared cameras, the
// projector as a virtual camera (focal 1000, centre (0, 0)) and a colour
// camera, with their poses in the rig frame (x right, y down, z forward,
// origin midway between the infrared cameras).
#pragma once

#include <memory>

#include <opencv2/core.hpp>

#include "KyrDevice/VgCaptureCalibration.h"
#include "VekCamCal/CameraSensor.h"
#include "sim/world/DotPattern.h"

namespace sim {

struct RigConfig {
    cv::Size irSize{1280, 1024};
    double irFocal = 1100.0;
    cv::Vec<double, 5> irDistortion{-0.10, 0.06, 0.0004, -0.0003, -0.01};
    double baseline = 0.15;   // between the infrared cameras, metres
    double toeInDeg = 1.5;    // each infrared camera turned inwards
    cv::Vec3d projectorPosition{0.0, -0.04, 0.0}; // above the baseline midpoint
    cv::Size colorSize{1280, 1024};
    double colorFocal = 1050.0;
    cv::Vec<double, 5> colorDistortion{-0.08, 0.04, 0.0, 0.0, 0.0};
    cv::Vec3d colorPosition{0.035, 0.04, 0.0};
};

// World (or rig) pose: X_to = R * X_from + t.
struct Pose {
    cv::Matx33d R = cv::Matx33d::eye();
    cv::Vec3d t{0, 0, 0};

    cv::Vec3d apply(const cv::Vec3d& x) const { return R * x + t; }
    Pose inverse() const { return {R.t(), -(R.t() * t)}; }
};

struct ScannerRig {
    using Sensor = std::shared_ptr<const Tamv6m2p4i30t0::CameraSensorSimpleCV>;
    Sensor ir0;       // channel 20, right
    Sensor ir1;       // channel 21, left
    Sensor color;     // channel 10
    Sensor projector; // channel 31

    // Sensor of a calibration channel (10, 11, 20, 21, 31); null otherwise.
    Sensor sensor(int channel) const;
    // The scanner's calibration puts the colour camera at the origin: the
    // points the device triangulates are colour-camera points. This maps
    // them into the rig's coordinates.
    Pose colourToRig() const;
};

ScannerRig makeScannerRig(const RigConfig& config = {});

// The factory calibration the simulated scanner stores: the rig's sensors on
// channels 10, 11, 20, 21 and 31 with their poses relative to the colour
// camera (at the origin, as a factory calibration places it), the beam
// table as "laser_beams" and the serial. `colourAtOrigin` false keeps the
// poses in rig coordinates (tests of the reconstruction alone).
VgCaptureCalibration makeRigCalibration(const ScannerRig& rig, const DotPattern& pattern,
                                        const Vek_1_1::String& serial, bool colourAtOrigin = true);

} // namespace sim
