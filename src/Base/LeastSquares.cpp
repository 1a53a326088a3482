/*
 * Solves a nonlinear least-squares problem by one of two damping rules behind a single entry
 * point. The sizes are checked first; then the Nielsen rule wraps the problem as normal equations
 * and hands it to solveNormal, while the step-bound rule drives Eigen's Levenberg-Marquardt one
 * iteration at a time. Small functors translate the problem's true/false results into the signed
 * codes Eigen expects, and Eigen's status is translated back into a Termination. The caller's x is
 * updated in place and the problem is used by pointer or reference, so both must live through the
 * solve.
 */
#include "src/Base/LeastSquares.h"

#include "src/Base/NormalLeastSquares.h"

#include <unsupported/Eigen/NonLinearOptimization>
#include <unsupported/Eigen/NumericalDiff>

namespace LeastSquares {

namespace {

namespace Lm = Eigen::LevenbergMarquardtSpace;

// The problem as the functor Eigen's solver and NumericalDiff call.
class Residuals {
public:
    using Scalar = double;
    using InputType = Eigen::VectorXd;
    using ValueType = Eigen::VectorXd;
    using JacobianType = Eigen::MatrixXd;
    enum { InputsAtCompileTime = Eigen::Dynamic, ValuesAtCompileTime = Eigen::Dynamic };

    explicit Residuals(const Problem& problem) : m_problem(&problem) {}
    int inputs() const { return m_problem->parameters(); }
    int values() const { return m_problem->residuals(); }
    // Eigen reads a negative return as a request to stop; it surfaces as UserAsked and so as
    // StoppedByProblem.
    int operator()(const Eigen::VectorXd& x, Eigen::VectorXd& r) const { return m_problem->evaluate(x, r) ? 0 : -1; }

protected:
    const Problem* m_problem;
};

// ... with the problem's own Jacobian.
class ResidualsAndJacobian : public Residuals {
public:
    using Residuals::Residuals;
    int df(const Eigen::VectorXd& x, Eigen::MatrixXd& J) const { return m_problem->jacobian(x, J) ? 0 : -1; }
};

Termination fromStatus(Lm::Status status)
{
    switch (status) {
    case Lm::RelativeReductionTooSmall:
    case Lm::RelativeErrorAndReductionTooSmall: return Termination::Converged;
    case Lm::RelativeErrorTooSmall: return Termination::SmallStep;
    case Lm::CosinusTooSmall: return Termination::SmallGradient;
    case Lm::TooManyFunctionEvaluation: return Termination::MaxEvaluations;
    case Lm::FtolTooSmall:
    case Lm::XtolTooSmall:
    case Lm::GtolTooSmall: return Termination::MachinePrecision;
    case Lm::UserAsked: return Termination::StoppedByProblem;
    case Lm::NotStarted:
    // Running is the status left after an unfinished iteration, so here it means that the loop
    // ended at maxIterations.
    case Lm::Running: return Termination::MaxIterations;
    case Lm::ImproperInputParameters: break;
    }
    return Termination::InvalidInput;
}

// Eigen keeps the norm of the residuals, not its square: a norm of 4 is a cost of 8.
double cost(double norm) { return 0.5 * norm * norm; }

// MINPACK's lmder over the functor: the start, then one iteration after the
// other until a stop or maxIterations.
template <class Functor>
Summary stepBound(Problem& problem, Functor functor, Eigen::VectorXd& x, const Options& o, FinalJacobian* out)
{
    Eigen::LevenbergMarquardt<Functor> lm(functor);
    lm.parameters.factor = o.initialStepBound;
    lm.parameters.maxfev = o.maxEvaluations;
    lm.parameters.ftol = o.functionTolerance;
    lm.parameters.xtol = o.parameterTolerance;
    lm.parameters.gtol = o.gradientTolerance;
    Summary summary;
    Lm::Status status = lm.minimizeInit(x);
    summary.evaluations = static_cast<int>(lm.nfev);
    // NotStarted is the success value of the initialisation. Anything else means rejected sizes or
    // options, or a failed first evaluation; the costs then stay 0 and the final Jacobian is not
    // filled.
    if (status != Lm::NotStarted) {
        summary.termination = fromStatus(status);
        return summary;
    }
    summary.initialCost = summary.finalCost = cost(lm.fnorm);
    // Checked before the problem is told of the start, so started() never sees an x whose cost is
    // not finite.
    if (!std::isfinite(lm.fnorm)) {
        summary.termination = Termination::NonFiniteCost;
        return summary;
    }
    problem.started(x);
    do {
        status = lm.minimizeOneStep(x);
        ++summary.iterations;
        // Eigen compares the next trial step with fnorm. When the problem has changed its
        // residuals, the old norm would measure progress against a different cost, so it is
        // replaced before the next iteration.
        if (const std::optional<double> norm = problem.afterIteration(x))
            lm.fnorm = *norm;
    } while (status == Lm::Running && (o.maxIterations <= 0 || summary.iterations < o.maxIterations));
    summary.termination = fromStatus(status);
    summary.evaluations = static_cast<int>(lm.nfev);
    // Taken from fnorm, so a norm supplied after the last iteration is the one reported.
    summary.finalCost = cost(lm.fnorm);
    if (!std::isfinite(lm.fnorm))
        summary.termination = Termination::NonFiniteCost;
    if (out) {
        out->residuals = lm.fvec;
        // Eigen stores R in the upper triangle and the Householder vectors below it; only the
        // first x.size() rows can hold R. The factorised Jacobian was taken where the last
        // iteration began, not at the x it ended on.
        out->qrFactor = lm.fjac.topRows(std::min<Eigen::Index>(lm.fjac.rows(), x.size()));
        // Column pivoting reorders the parameters, so R's columns must be mapped through these
        // indices before they are matched with x.
        out->permutation = lm.permutation.indices();
    }
    return summary;
}

// A residual problem as normal equations: J from the problem or by forward
// differences, then J^T J and J^T r.
class AsNormalProblem : public NormalProblem {
public:
    AsNormalProblem(const Problem& problem, double differenceStep) : m_problem(problem), m_step(differenceStep) {}
    Eigen::Index parameters() const override { return m_problem.parameters(); }
    Eigen::Index residuals() const override { return m_problem.residuals(); }
    double normalEquations(const Eigen::VectorXd& x, Eigen::MatrixXd& JtJ, Eigen::VectorXd& g) const override
    {
        Eigen::VectorXd r(m_problem.residuals());
        Eigen::MatrixXd J(m_problem.residuals(), m_problem.parameters());
        // NaN is how a failure is reported through a plain double; at the start it makes
        // solveNormal end with NonFiniteCost.
        if (!m_problem.evaluate(x, r) || !jacobian(x, J))
            return std::numeric_limits<double>::quiet_NaN();
        JtJ = J.transpose() * J;
        g = J.transpose() * r;
        // The full sum of squares, without the factor one half; solveNormal halves it for the
        // reported costs.
        return r.squaredNorm();
    }
    double sumOfSquares(const Eigen::VectorXd& x) const override
    {
        Eigen::VectorXd r(m_problem.residuals());
        // Infinity makes a trial point that cannot be evaluated look worse than any finite one, so
        // the step is rejected and the solve goes on with more damping.
        return m_problem.evaluate(x, r) ? r.squaredNorm() : std::numeric_limits<double>::infinity();
    }

private:
    bool jacobian(const Eigen::VectorXd& x, Eigen::MatrixXd& J) const
    {
        if (m_problem.hasJacobian())
            return m_problem.jacobian(x, J);
        Eigen::NumericalDiff<Residuals> differences(Residuals(m_problem), m_step);
        // On success Eigen returns the number of evaluations it spent, a positive count, hence the
        // test against 0 from below.
        return differences.df(x, J) >= 0;
    }

    const Problem& m_problem;
    double m_step;
};

bool validSizes(const Problem& problem, const Eigen::VectorXd& x)
{
    // At least as many residuals as parameters are required: 3 parameters with 2 residuals are
    // refused.
    return problem.parameters() > 0 && x.size() == problem.parameters() && problem.residuals() >= problem.parameters();
}

} // namespace

const char* terminationText(Termination t) noexcept
{
    switch (t) {
    case Termination::Converged: return "converged";
    case Termination::SmallStep: return "small step";
    case Termination::SmallGradient: return "small gradient";
    case Termination::MachinePrecision: return "at machine precision";
    case Termination::SmallDamping: return "small damping";
    case Termination::MaxIterations: return "iteration limit";
    case Termination::MaxEvaluations: return "evaluation limit";
    case Termination::DampingTooLarge: return "damping too large";
    case Termination::NonFiniteCost: return "cost not finite";
    case Termination::IllConditioned: return "ill-conditioned";
    case Termination::InvalidInput: return "invalid input";
    case Termination::StoppedByProblem: return "stopped by the residual function";
    case Termination::StoppedByCaller: return "stopped by the caller";
    }
    return "unknown";
}

Summary solve(Problem& problem, Eigen::VectorXd& x, const Options& options, FinalJacobian* finalJacobian)
{
    // A default Summary already carries InvalidInput, and x is left as it was.
    if (!validSizes(problem, x))
        return {};
    // This path does not fill finalJacobian, since no QR factorisation is made. The temporary
    // wrapper lives until solveNormal returns.
    if (options.dampingRule == DampingRule::Nielsen)
        return solveNormal(AsNormalProblem(problem, options.differenceStep), x, options);
    if (problem.hasJacobian())
        return stepBound(problem, ResidualsAndJacobian(problem), x, options, finalJacobian);
    // NumericalDiff adds a forward-difference df() to the functor and returns its evaluation
    // count, which Eigen adds to nfev and thus to maxEvaluations' budget.
    return stepBound(problem, Eigen::NumericalDiff<Residuals>(Residuals(problem), options.differenceStep), x, options,
                     finalJacobian);
}

} // namespace LeastSquares
