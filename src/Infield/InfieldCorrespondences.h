// The in-field calibration loop's re-evaluation of its capture after a
// calibration change: the dots of every frame triangulated again with the
// new calibration, and fixed corrections applied to a calibration through
// the calibration modifiers.
//
// Units: metres; board coordinates from each frame's board pose (rvec,
// tvec: board to scanner frame).
#pragma once

#include "src/Infield/InFieldCalibrationData.h"
#include "src/Reconstruction/Reconstructor_laserdots_3D.h"

#include "KyrDevice/VgCaptureCalibration.h"

// A point is on the board when its board z is within this distance (strictly).
constexpr double kOnBoardDistance = 0.02;
// A frame with fewer on-board points is dropped.
constexpr int kMinOnBoardPoints = 10;

// Prepares `reconstructor` for `calibration` (its sensors and its beam table
// "laser_beams", projector rectification on, the bright-beam restriction of
// `input`; the pattern compensation state in effect is kept) and replaces the frames of `output` by
// those of `input` whose dots, triangulated again, leave at least
// kMinOnBoardPoints points on the board: each such frame is a copy of the
// input frame with dots0, dots1 and dotsProj replaced by the camera-0,
// camera-1 and projector coordinates of its on-board points, index-aligned,
// in the reconstructor's order. With `usePatternCompensation` each frame's
// projector compensation state is applied before it is triangulated. A frame
// that triangulates to nothing is logged and left out. `input` and `output`
// must be different objects (std::invalid_argument otherwise); only the
// output's frames change. One thread at a time per reconstructor.
void updateCorrespondences(Reconstructor_laserdots_3D& reconstructor, const VgCaptureCalibration& calibration,
                           const InFieldCalibrationDataAll& input, InFieldCalibrationDataAll& output,
                           bool usePatternCompensation);

// A copy of `calibration` with, in this order, the symmetric y rotation, the
// symmetric x rotation and the relative x and y translations applied, each
// through its modifier built on the result so far (radians, metres). Only
// reads `calibration`: may run on several threads at once.
VgCaptureCalibration getCorrectedCalibration(const VgCaptureCalibration& calibration, double xSymmRotation,
                                             double ySymmRotation, double xTranslationRel, double yTranslationRel);
