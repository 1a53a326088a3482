// The Nielsen rule of the least-squares interface (LeastSquares.h) on the
// normal equations: J^T J and J^T r come from the problem, so a fit that sums
// them observation by observation never forms J. Each iteration solves
// (J^T J + lambda diag(s)) dx = -J^T r by a sparse Cholesky factorisation
// (fill-reducing; J^T J of a calibration is sparse), s the largest diagonal
// of J^T J seen so far (Marquardt's scaling). An accepted step (actual and
// predicted reduction positive) scales lambda by max(1/3, 1 - (2 rho - 1)^3),
// a rejected one or a failed factorisation by nu, which doubles each time
// (Nielsen).
//
// Stops as MINPACK states them: the actual and the predicted relative
// reduction of the sum of squares both at most functionTolerance
// (Converged); the scaled step at most parameterTolerance times the scaled
// parameters (SmallStep); maxEvaluations evaluations (residuals alone and
// the normal equations count one each; MaxEvaluations); lambda beyond 1e30
// (DampingTooLarge); maxIterations, when set (MaxIterations).
#pragma once

#include "src/Base/LeastSquares.h"

namespace LeastSquares {

class NormalProblem {
public:
    virtual ~NormalProblem() = default;
    virtual Eigen::Index parameters() const = 0;
    virtual Eigen::Index residuals() const = 0;
    // J^T J and J^T r at x; answers the sum of squared residuals there.
    virtual double normalEquations(const Eigen::VectorXd& x, Eigen::MatrixXd& JtJ, Eigen::VectorXd& g) const = 0;
    virtual double sumOfSquares(const Eigen::VectorXd& x) const = 0;
};

// x holds the best parameters found afterwards. The options' damping rule
// is not read: this is the Nielsen rule.
[[nodiscard]] Summary solveNormal(const NormalProblem& problem, Eigen::VectorXd& x, const Options& options);

} // namespace LeastSquares
