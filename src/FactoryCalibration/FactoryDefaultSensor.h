// The common starting camera of the multi-board factory calibration and
// the disagreement of two camera sensors over a set of image points (the
// x and y RMS of a residual vector are in FactoryResidualRms.h).
//
// Nominal camera (pixels): fx 1087.2, fy 1087.3, cx 637.3, cy 499.4;
// distortion k1 -0.118707, k2 0.143518, p1 0.000245, p2 -0.000259,
// k3 0.007821. The option "CameraSensorType" (0) chooses the model:
//   0      CameraSensorDepthDependent at the calibration distance
//   1      SingleCameraCalibration
//   2      CameraSensorSimpleCV with both fixes (same focal length, k3) off
//   other  CameraSensorDepthDependent as built (distance 1)
//
// Threads: the caller's; the option is read (created at first use) in the
// plug-in's options. The sensors returned belong to the caller.
#pragma once

#include "src/FactoryCalibration/FactoryResidualRms.h"

#include "VekCamCal/CameraSensor.h"

#include <memory>
#include <vector>

#include <opencv2/core.hpp>

namespace FactoryCalibrationHelpers {

// A new sensor, never null, of which the caller holds the only reference.
std::shared_ptr<Tamv6m2p4i30t0::CameraSensor> getDefaultCameraSensor(double calibrationDistance);

// The nominal camera matrix (3 x 3) and distortion (5 x 1), CV_64F.
cv::Mat nominalCameraMatrix();
cv::Mat nominalDistortion();

// Per image point: where the target sensor images the source sensor's
// viewing ray of the point (at unit depth), minus the point; one difference
// per point, in their order. Both sensors are taken with their extrinsics
// ignored (sensor frame to sensor frame). std::invalid_argument for a null
// sensor.
std::vector<cv::Point2f> getProjectionDifferences(std::vector<cv::Point2f> imagePoints,
                                                  std::shared_ptr<const Tamv6m2p4i30t0::CameraSensor> source,
                                                  std::shared_ptr<const Tamv6m2p4i30t0::CameraSensor> target);

} // namespace FactoryCalibrationHelpers
