// Start and refinement of a multi-camera, multi-board calibration fit
// (VekCamCal/CameraCalibrationFit.h) on models and observations the caller
// owns: the same work as the calculator's own initSystem and
// optimizeSystem (src/Calibration/CalibrationCalculator.h), with the
// minimiser the fit was designed for: Eigen's Levenberg-Marquardt (through
// LeastSquares, the StepBound rule) over
// forward-difference Jacobians (NumericalDiff, epsfcn 1e-7; factor 100,
// maxfev 20000, ftol sqrt(eps), xtol 1e-8, gtol 0), driven step by step.
//
// Both write into the shared models (CameraCalibrationFit::fromEigen), so
// the caller sees the new state. RMS values are the 2-D RMS of the
// residuals (FactoryResidualRms.h; NaN without any residual).
//
// Cost: each Jacobian is one residual evaluation per parameter; meant for
// small systems and checks (the calculator's own solve uses the exact
// Jacobian).
//
// Threads: the caller's; the models are written without a lock, so the
// caller keeps other threads away from them. Errors: the fit's own
// (std::invalid_argument for missing models) reach the caller.
#pragma once

#include "VekBase/String.h"
#include "VekCamCal/CameraCalibrationFit.h"

#include <utility>

#include <Eigen/Core>

namespace FactoryCalibrationHelpers {

using Fit = Tamv6m2p4i30t0::CameraCalibrationFit;

// The fit's initial parameters (poses placed anew from the observations)
// into x and into the models; returns their 2-D RMS.
double initSystem(Fit::Cams cams, Fit::System system, Fit::Boards boards, Fit::Observations observations,
                  Eigen::VectorXd& x);

// Minimises from x; x and the models end at the optimum (unchanged when the
// solve fails: fewer residuals than parameters, a cost that is not finite;
// a log line says so). Returns
// the 2-D RMS after and the number of markers used (residuals / 2). Logs
// the RMS before and after and the x and y RMS, each line opened by `label`.
std::pair<double, int> optimizeSystem(Fit::Cams cams, Fit::System system, Fit::Boards boards,
                                      Fit::Observations observations, Eigen::VectorXd& x, Vek_1_1::String label);

} // namespace FactoryCalibrationHelpers
