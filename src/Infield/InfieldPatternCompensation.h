// The projector pattern's drift seen in an in-field capture: every frame's
// dot pairs are triangulated with the two infrared cameras and projected
// into the projector, and a wavelength scale, a turn and a shift of the
// pattern about its centre (the model of WavelengthCompensationFit) are
// fitted so that the dots' nominal projector coordinates (dotsProj) land on
// these observed places. Projector coordinates are the beam table's pixels.
//
// Stateless; callable from any thread.
#pragma once

#include "src/Infield/InFieldCalibrationData.h"
#include "src/Reconstruction/WavelengthCompensationFit.h"

#include "KyrDevice/VgCaptureCalibration.h"

namespace KyrInfield {

using CompInfo = WavelengthCompensationFit::WavelengthCompInfo;

// Solver settings of the fit: forward differences with this parameter (step
// sqrt(1e-5) |x|), at most this many evaluations, relative tolerances of
// sqrt(machine epsilon), gradient tolerance 0, step bound factor 100.
constexpr double kCompensationDiffStep = 1e-5;
constexpr int kCompensationMaxEvaluations = 400;

// The pattern state (translation, angle, its matrix R(angle), scale) that
// maps the capture's nominal projector coordinates onto the observed ones,
// fitted from the neutral state; the pattern centre is the first beam of the
// calibration's "laser_beams" (elements 1 and 2 of row 0). Dot pairs whose
// rays do not meet (no finite point) are left out. Fewer than two observed
// dots give the neutral state. Throws std::invalid_argument for a
// calibration without "laser_beams" or sensors 20, 21 and 31, and for a frame
// with fewer projector coordinates than dot pairs or dot lists of unequal
// length.
CompInfo fitWavelengthCompensation(const VgCaptureCalibration& calibration, const InFieldCalibrationDataAll& capture);

// Adds `b` to `a`: translations and angles add, scales multiply, and a's
// rotation matrix becomes R of the summed angle.
void accumulateCompInfo(CompInfo& a, const CompInfo& b);

} // namespace KyrInfield
