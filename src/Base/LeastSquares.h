// One least-squares interface for every nonlinear fit of the plug-in: a
// problem (its residuals, optionally its Jacobian, its sizes), the options of
// a solve and its summary with the reason it ended.
//
// Two damping rules:
// - StepBound: MINPACK's lmder (Moré's trust region: the step bound delta
//   starts at initialStepBound times the scaled parameters, the damping
//   parameter follows from it), run by Eigen's LevenbergMarquardt over the
//   problem, with forward differences when the problem gives no Jacobian;
//   StepBoundNormal.h runs the same rule for fits that give J^T J of a few
//   parameters.
// - Nielsen: Marquardt's scaling (damping relative to the largest diagonal of
//   J^T J seen so far, starting at initialDamping), Nielsen's update of the
//   damping; see NormalLeastSquares.h for fits that give J^T J directly.
//
// Costs are half the sum of squared residuals (as Ceres reports them).
// Threads: a solve runs on the caller's thread.
#pragma once

#include <cmath>
#include <limits>
#include <optional>

#include <Eigen/Core>

namespace LeastSquares {

// Why a solve ended.
enum class Termination {
    Converged,        // the relative reduction of the cost fell below functionTolerance
    SmallStep,        // the step fell below parameterTolerance of the parameters
    SmallGradient,    // the scaled gradient fell below gradientTolerance
    MachinePrecision, // no further reduction possible in double precision
    SmallDamping,     // the damping fell to its lower bound
    MaxIterations,
    MaxEvaluations,
    DampingTooLarge, // no step lowered the cost before the damping ran out
    NonFiniteCost,   // the cost at the start or at the end is not finite
    IllConditioned,
    InvalidInput,     // sizes or options out of range
    StoppedByProblem, // the residuals or the Jacobian could not be formed
    StoppedByCaller,  // a progress callback asked to stop: the last accepted parameters stand
};

const char* terminationText(Termination t) noexcept;

// The parameters are a minimum as far as the tolerances tell.
[[nodiscard]] constexpr bool converged(Termination t) noexcept
{
    return t == Termination::Converged || t == Termination::SmallStep || t == Termination::SmallGradient ||
           t == Termination::MachinePrecision || t == Termination::SmallDamping;
}

// The solve broke off: its parameters are no result.
[[nodiscard]] constexpr bool failed(Termination t) noexcept
{
    return t == Termination::NonFiniteCost || t == Termination::IllConditioned || t == Termination::InvalidInput ||
           t == Termination::StoppedByProblem;
}

enum class DampingRule { StepBound, Nielsen };

struct Options {
    DampingRule dampingRule = DampingRule::StepBound;
    int maxIterations = 0; // 0: only maxEvaluations limits the solve
    int maxEvaluations = 400;
    double functionTolerance = std::sqrt(std::numeric_limits<double>::epsilon());
    double parameterTolerance = std::sqrt(std::numeric_limits<double>::epsilon());
    double gradientTolerance = 0.0;
    double initialStepBound = 100.0; // StepBound: delta = this times the scaled parameters
    double initialDamping = 1e-4;    // Nielsen: relative to the diagonal of J^T J
    double differenceStep = 0.0;     // forward differences: relative step sqrt(max(this, epsilon))
};

struct Summary {
    Termination termination = Termination::InvalidInput;
    int iterations = 0;
    int evaluations = 0; // residual evaluations, forward differences included
    double initialCost = 0.0;
    double finalCost = 0.0;
};

class Problem {
public:
    virtual ~Problem() = default;
    virtual int parameters() const = 0;
    virtual int residuals() const = 0;
    // Fills r (length residuals()); false stops the solve.
    [[nodiscard]] virtual bool evaluate(const Eigen::VectorXd& x, Eigen::VectorXd& r) const = 0;
    // Whether jacobian() is given; otherwise forward differences stand for it.
    virtual bool hasJacobian() const { return false; }
    // Fills J (residuals() x parameters()); false stops the solve.
    [[nodiscard]] virtual bool jacobian(const Eigen::VectorXd&, Eigen::MatrixXd&) const { return false; }
    // Once the start is evaluated, before the first iteration of a StepBound
    // solve.
    virtual void started(const Eigen::VectorXd&) {}
    // After each iteration of a StepBound solve: a problem that changes its
    // residuals there (new robust weights, a new parametrisation of x) gives
    // the norm of its residuals at x; the solve goes on from it.
    virtual std::optional<double> afterIteration(Eigen::VectorXd&) { return std::nullopt; }
};

// The QR factorisation J P = Q R of the last Jacobian of a StepBound solve,
// and its final residuals, for the parameters' covariance.
struct FinalJacobian {
    Eigen::VectorXd residuals;
    Eigen::MatrixXd qrFactor; // R in its upper triangle (parameters() rows)
    Eigen::VectorXi permutation;
};

// Minimises the sum of squared residuals from x on; x holds the last
// accepted parameters afterwards (the start when the solve failed before a
// step).
[[nodiscard]] Summary solve(Problem& problem, Eigen::VectorXd& x, const Options& options,
                            FinalJacobian* finalJacobian = nullptr);

} // namespace LeastSquares
