// Levenberg-Marquardt over the multi-board fit (VekCamCal/CameraCalibrationFit.h)
// on its normal equations (the Nielsen rule of LeastSquares, NormalLeastSquares.h):
// J^T J and J^T r are summed observation by observation from the fit's exact
// Jacobian blocks, so the Jacobian itself (two rows per observation, one
// column per parameter) is never formed. Marquardt's scaling (the damping is
// relative to the largest diagonal of J^T J seen so far), Nielsen's update of
// the damping.
//
// Stop criteria as MINPACK states them: the relative reduction of the sum
// of squares, actual and predicted, at most ftol; the scaled step at most
// xtol times the scaled parameters; maxfev evaluations (residuals alone and
// residuals with Jacobian count one each).
//
// Threads: runs on the caller's thread. The fit is read only; x is updated
// in place (the best point found).
#pragma once

#include "src/Base/LeastSquares.h"

#include "VekCamCal/CameraCalibrationFit.h"

#include <Eigen/Core>

namespace calibration_fit {

// ftol sqrt(eps), xtol 1e-8, maxfev 20000, damping 1e-4 of the diagonal at the start.
LeastSquares::Options defaultOptions();

[[nodiscard]] LeastSquares::Summary minimise(const Tamv6m2p4i30t0::CameraCalibrationFit& fit, Eigen::VectorXd& x,
                                             const LeastSquares::Options& options = defaultOptions());

} // namespace calibration_fit

namespace calibration_fit {

// What the data determine of the parameters at x: the normal matrix scaled
// to unit diagonal is rank-deficient when its smallest eigenvalue is below
// kRankTolerance of its largest (or a parameter has no derivative, or there
// are no more residuals than parameters); otherwise the standard deviations
// of the parameters, sqrt(diag((J^T J)^-1)) times the residuals' RMS per
// degree of freedom.
struct Determinacy {
    static constexpr double kRankTolerance = 1e-12;
    bool rankDeficient = false;
    Eigen::Index weakest = -1;  // the parameter most involved in an undetermined direction
    Eigen::VectorXd deviations; // empty when rank-deficient
};

Determinacy determinacy(const Tamv6m2p4i30t0::CameraCalibrationFit& fit, const Eigen::VectorXd& x);

} // namespace calibration_fit
