/*
 * Minimises a sum of squares from J^T J and J^T r alone. Each iteration solves the damped system
 * for a step, evaluates the sum at the trial point and compares the real reduction with the one
 * the linear model predicts. A good step moves x, rebuilds the equations and adapts the damping; a
 * bad one leaves x and raises the damping. The state passed between iterations always belongs to
 * the current x, apart from the scale, which remembers the largest diagonal so far.
 */
#include "src/Base/NormalLeastSquares.h"

#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>

#include <algorithm>

namespace LeastSquares {

namespace {

// Keeps the damping term positive for a parameter whose diagonal entry is zero.
constexpr double kMinScale = 1e-12;
constexpr double kMaxDamping = 1e30;

// The iterate and what passes from step to step.
struct NielsenState {
    Eigen::MatrixXd JtJ;
    Eigen::VectorXd g;
    Eigen::VectorXd scale;
    double sum = 0.0;
    double lambda = 0.0;
    double nu = 2.0;
};

// The damped system's step; false when the factorisation failed.
bool dampedStep(const NielsenState& s, Eigen::VectorXd& dx)
{
    Eigen::SparseMatrix<double> A = s.JtJ.sparseView(0.0);
    for (Eigen::Index i = 0; i < s.JtJ.rows(); ++i)
        A.coeffRef(i, i) += s.lambda * s.scale[i];
    const Eigen::SimplicialLLT<Eigen::SparseMatrix<double>> llt(A);
    if (llt.info() != Eigen::Success)
        return false;
    dx = llt.solve(-s.g);
    return true;
}

void reject(NielsenState& s)
{
    // Repeated rejections raise the damping ever faster: from 1e-4 with nu 2 it goes to 2e-4,
    // 8e-4, then 6.4e-3.
    s.lambda *= s.nu;
    s.nu *= 2.0;
}

} // namespace

Summary solveNormal(const NormalProblem& problem, Eigen::VectorXd& x, const Options& o)
{
    Summary summary;
    NielsenState s;
    s.sum = problem.normalEquations(x, s.JtJ, s.g);
    summary.evaluations = 1;
    summary.initialCost = summary.finalCost = 0.5 * s.sum;
    const Eigen::Index n = x.size();
    // The summary still says InvalidInput here, though the start has been evaluated and its cost
    // filled in.
    if (n == 0 || problem.residuals() == 0 || o.maxEvaluations <= 0 || o.functionTolerance < 0.0 ||
        o.parameterTolerance < 0.0 || !(o.initialDamping > 0.0))
        return summary;
    if (!std::isfinite(s.sum)) {
        summary.termination = Termination::NonFiniteCost;
        return summary;
    }
    s.scale = s.JtJ.diagonal().cwiseMax(kMinScale);
    s.lambda = o.initialDamping;
    // The reason that stands if the loop ends by its own condition; every other exit overwrites
    // it.
    summary.termination = Termination::MaxEvaluations;
    Eigen::VectorXd dx, r;
    while (summary.evaluations < o.maxEvaluations) {
        if (o.maxIterations > 0 && summary.iterations >= o.maxIterations) {
            summary.termination = Termination::MaxIterations;
            break;
        }
        ++summary.iterations;
        s.scale = s.scale.cwiseMax(s.JtJ.diagonal());
        if (!dampedStep(s, dx)) {
            reject(s);
            continue;
        }
        const Eigen::VectorXd D = s.scale.cwiseSqrt();
        // Weighted by the scale, so parameters in different units compare fairly. Both norms are
        // taken before x moves.
        const double stepNorm = D.cwiseProduct(dx).norm(), xNorm = D.cwiseProduct(x).norm();
        const Eigen::VectorXd xNew = x + dx;
        const double sumNew = problem.sumOfSquares(xNew);
        ++summary.evaluations;
        // Predicted reduction of the sum of squares by the linear model.
        const double predicted = -dx.dot(2.0 * s.g + s.JtJ * dx);
        const double actual = s.sum - sumNew;
        // A NaN or infinite trial sum fails this test and counts as a rejection.
        if (actual > 0.0 && predicted > 0.0) {
            const double rho = actual / predicted;
            x = xNew;
            const double previous = s.sum;
            s.sum = problem.normalEquations(x, s.JtJ, s.g);
            ++summary.evaluations;
            // A perfect prediction (rho = 1) cuts the damping to a third, rho = 0.5 keeps it, and
            // rho near 0 almost doubles it.
            s.lambda *= std::max(1.0 / 3.0, 1.0 - std::pow(2.0 * rho - 1.0, 3));
            s.nu = 2.0;
            // Both reductions must be small, so one poor prediction does not pass for convergence.
            if (actual <= o.functionTolerance * previous && predicted <= o.functionTolerance * previous) {
                summary.termination = Termination::Converged;
                break;
            }
        } else {
            reject(s);
        }
        if (stepNorm <= o.parameterTolerance * (xNorm + o.parameterTolerance)) {
            summary.termination = Termination::SmallStep;
            break;
        }
        // Written as a negation so that a NaN damping ends the loop too.
        if (!(s.lambda < kMaxDamping)) {
            summary.termination = Termination::DampingTooLarge;
            break;
        }
    }
    summary.finalCost = 0.5 * s.sum;
    if (!std::isfinite(s.sum))
        summary.termination = Termination::NonFiniteCost;
    return summary;
}

} // namespace LeastSquares
