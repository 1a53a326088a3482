// Re-projection error of a calibration sequence per camera: the sequence's
// targets, moved into the rig by their frames' poses (Frame::to: sequence
// into colour-camera, that is rig, coordinates), projected by each camera's
// sensor (extrinsics rig to camera, with its lens model) and compared with
// the observed pixel positions of the features. Units: pixels.
//
// Runs on the calling thread and only reads the sequence and the sensors.
//
// The factory run's own measure (double precision, frames with a valid pose,
// every target); the calibration commands' ErrVis::calcPerCamRMS counts only
// flagged targets, in single precision, as its Part does.
#pragma once

#include "src/DataStructures/Sequence.h"

#include "VekBase/SmartPtr.h"
#include "VekCamCal/CameraSensor.h"

#include <memory>
#include <vector>

namespace FactoryCalib {

// The per-camera RMS values of the factory calibration (camera index 0
// colour, 1 "IR 0" right, 2 "IR 1" left), pixels.
struct RmsValues {
    double overallRms = 0.0; // all cameras together
    double leftIrRms = 0.0;  // camera index 2
    double rightIrRms = 0.0; // camera index 1
    double colorRms = 0.0;   // camera index 0

    double largest() const;
};

// Per camera k below cameras.size(): the square root of the mean squared
// distance between each feature of camera k (in the frames marked 0x1, with
// an image equation, flag 0x1) and the projection of its target; overallRms
// over all of them. Logs " cam %d rms %f" per camera (level 5) and, with
// `verbose`, every point's error (level 1000); a camera without observations
// keeps 0 and is logged " cam%d no 3d points available, skip RMS calculation".
// Null sensors count as cameras without observations.
void calcPerCamRMS(const Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Sequence>& sequence,
                   std::vector<std::shared_ptr<Tamv6m2p4i30t0::CameraSensor>> cameras, RmsValues& values,
                   bool verbose);

} // namespace FactoryCalib
