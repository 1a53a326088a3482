// Levenberg-Marquardt over the multi-board fit (VekCamCal/CameraCalibrationFit.h)
// on its normal equations: J^T J and J^T r are summed observation by
// observation from the fit's exact Jacobian blocks, so the Jacobian itself
// (two rows per observation, one column per parameter) is never formed.
// Marquardt's scaling (the damping is relative to the largest diagonal of
// J^T J seen so far), Nielsen's update of the damping.
//
// Stop criteria as MINPACK states them: the relative reduction of the sum
// of squares, actual and predicted, at most ftol; the scaled step at most
// xtol times the scaled parameters; maxfev evaluations (residuals alone and
// residuals with Jacobian count one each).
//
// Threads: runs on the caller's thread. The fit is read only; x is updated
// in place (the best point found).
#pragma once

#include "VekCamCal/CameraCalibrationFit.h"

#include <cmath>
#include <limits>

#include <Eigen/Core>

namespace calibration_fit {

struct LmSettings {
    double ftol = std::sqrt(std::numeric_limits<double>::epsilon());
    double xtol = 1e-8;
    int maxfev = 20000;
    double initialDamping = 1e-4; // relative to the diagonal of J^T J
};

struct LmSummary {
    int evaluations = 0;
    int iterations = 0;
    double sumBefore = 0.0; // sum of squared residuals at the start
    double sumAfter = 0.0;  // ... at the end
};

LmSummary minimise(const Tamv6m2p4i30t0::CameraCalibrationFit& fit, Eigen::VectorXd& x, const LmSettings& settings = {});

} // namespace calibration_fit
