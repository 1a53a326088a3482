// Re-projection error of a calibration sequence per camera, for the factory
// run's report and verdict: the calibration core's measure
// (ErrVis::calcPerCamRMS: features with flag 0x1 of targets with flag 0x1,
// each target moved into the rig by its frame and projected by the camera's
// sensor) in the factory run's record. Units: pixels.
//
// Runs on the calling thread and only reads the sequence and the sensors.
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

    // The largest value; infinity when one is not a number (a verdict never passes it).
    double largest() const;
};

// ErrVis::calcPerCamRMS over the sequence and the cameras (logs included:
// " cam %d rms %f" per camera, every point's error with `verbose`, " cam%d no
// 3d points available, skip RMS calculation" for a camera without
// observations, which keeps 0). With no observation at all overallRms is not
// a number. Null sensors count as cameras without observations.
void calcPerCamRMS(const Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Sequence>& sequence,
                   std::vector<std::shared_ptr<Tamv6m2p4i30t0::CameraSensor>> cameras, RmsValues& values,
                   bool verbose);

} // namespace FactoryCalib
