// Sequence set-up from the factory calibration's three board calibrations,
// in the camera order 0 colour, 1 "IR 0", 2 "IR 1", all fed with the same
// board views: the camera sensors with their poses relative to the colour
// camera, and a sequence with the board points as targets, one frame per
// view and one feature per observed marker and camera, for the adjustment
// of all cameras together.
//
// Both run on the calibration loop's thread and change only what they are
// given. Both need exactly three calibrations with equal view counts, each
// with a camera model; otherwise they log their " cannot init ... from cal
// objects" line (level 1000), change nothing and return false.
#pragma once

#include "src/Calibration/Calibration.h"
#include "src/DataStructures/Sequence.h"

#include "VekCamCal/CameraSensor.h"

#include <memory>
#include <vector>

namespace KyrCalibration {

// Class-1 observations farther than this (pixels) from the principal point are dropped.
constexpr float kClass1Radius = 720.0f;

// Fills `sensors` (cleared first) with the three cameras' own models (table
// correction included): the colour camera at the origin, each infrared
// camera placed by its stereo calibration against the colour camera
// (X_ir = R * X_colour + T). With the option "UseStereoIntrinsics" the two
// infrared cameras are first stereo calibrated together with their
// intrinsics free (logged; the calibrations keep their own intrinsics). A
// colour-to-infrared stereo calibration without a common pose also fails
// (sensors unchanged).
bool initCamsFromCals(std::vector<std::shared_ptr<Tamv6m2p4i30t0::CameraSensor>>& sensors,
                      std::vector<Calibration>& calibrations);

// Re-initialises and empties `sequence`, then fills it: the board points as
// targets (class 0 first, then class 1, in marker order), one frame per view
// posed by the colour camera's board pose (world = board), one feature per
// marker observed (weight above 0) by a camera in a view (class 1 only within
// kClass1Radius of the camera's principal point) with its observed pixel
// position and, as the linearised one, that position taken back through the
// camera's model (table correction and lens) to normalised coordinates.
bool initSequenceFromCals(Tamv6m2p4i30t0::Sequence& sequence, const std::vector<Calibration>& calibrations);

} // namespace KyrCalibration
