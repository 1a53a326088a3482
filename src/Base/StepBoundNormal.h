// The StepBound rule of the least-squares interface (LeastSquares.h) on the
// normal equations of N parameters: MINPACK's lmder, as Eigen's
// LevenbergMarquardt runs it, with the QR factorisation of J taken from
// J^T J: R and the pivots from the column-pivoting QR of a square root of
// J^T J, Q^T f as R^-T P^T J^T f, |J p| from R. For fits with many residuals
// and few parameters that sum J^T J and J^T f point by point (in fixed
// blocks, so that the result does not depend on the thread count) and never
// form J.
//
// Stops: those of lmder (Converged, SmallStep, MaxEvaluations, the three at
// machine precision), a scaled gradient at most gradientTolerance
// (SmallGradient), a cost that is not finite at the start (NonFiniteCost).
// maxIterations is not read.
#pragma once

#include "src/Base/LeastSquares.h"

#include <Eigen/Cholesky>
#include <Eigen/Eigenvalues>
#include <Eigen/QR>
#include <unsupported/Eigen/NonLinearOptimization>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace LeastSquares {

template <int N>
class StepBoundNormalProblem {
public:
    using Vector = Eigen::Matrix<double, N, 1>;
    using Matrix = Eigen::Matrix<double, N, N>;

    virtual ~StepBoundNormalProblem() = default;
    // Evaluates the residuals at x as the trial point; answers their norm.
    virtual double evaluateTrial(const Vector& x) = 0;
    // The trial point becomes the current one.
    virtual void acceptTrial() = 0;
    // J^T J and J^T f at the current point x.
    virtual void normalEquations(const Vector& x, Matrix& JtJ, Vector& Jtf) const = 0;
    // Residual evaluations that one call of normalEquations stands for.
    virtual int evaluationsPerJacobian() const { return N + 1; }
};

namespace detail {

// A square matrix S with S^T S = JtJ (JtJ positive semi-definite): its
// column-pivoting QR has the R and the pivots of J's, up to rounding and the
// signs of R's rows.
template <int N>
Eigen::Matrix<double, N, N> squareRoot(const Eigen::Matrix<double, N, N>& JtJ)
{
    const Eigen::LLT<Eigen::Matrix<double, N, N>> llt(JtJ);
    if (llt.info() == Eigen::Success)
        return llt.matrixU();
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix<double, N, N>> eigen(JtJ);
    return eigen.eigenvalues().cwiseMax(0.0).cwiseSqrt().asDiagonal() * eigen.eigenvectors().transpose();
}

// What lmder takes from the QR factorisation J P = Q R: R and P (in qr),
// Q^T f, and the column norms of J.
template <int N>
struct JacobianFactors {
    using Vector = Eigen::Matrix<double, N, 1>;
    using Matrix = Eigen::Matrix<double, N, N>;

    Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr;
    Eigen::VectorXd qtf;
    Vector colNorm;

    JacobianFactors(const Matrix& JtJ, const Vector& Jtf)
        : qr(Eigen::MatrixXd(squareRoot<N>(JtJ))), qtf(N), colNorm(JtJ.diagonal().cwiseMax(0.0).cwiseSqrt())
    {
        // R^T (Q^T f) = P^T J^T f, zero beyond the rank.
        const Eigen::VectorXi& ipvt = qr.colsPermutation().indices();
        for (int j = 0; j < N; ++j)
            qtf[j] = Jtf[ipvt[j]];
        const Eigen::Index rank = qr.rank();
        qtf.tail(N - rank).setZero();
        qr.matrixQR().topLeftCorner(rank, rank).transpose().template triangularView<Eigen::Lower>().solveInPlace(
            qtf.head(rank));
    }

    // The scaled gradient's largest entry, |J_j^T f| / (|f| |J_j|).
    double gradientNorm(const Vector& Jtf, double fnorm) const
    {
        double g = 0.0;
        if (fnorm != 0.0)
            for (int j = 0; j < N; ++j)
                if (colNorm[j] != 0.0)
                    g = std::max(g, std::abs(Jtf[j] / fnorm / colNorm[j]));
        return g;
    }

    // |J p|.
    double norm(const Eigen::VectorXd& p) const
    {
        const Eigen::VectorXd Jp =
            qr.matrixQR().template triangularView<Eigen::Upper>() * (qr.colsPermutation().inverse() * p);
        return Jp.stableNorm();
    }
};

// lmder's update of the step bound delta and the parameter par from the
// ratio of the actual to the predicted reduction.
inline void updateStepBound(double ratio, double actred, double dirder, double fnorm1, double fnorm, double pnorm,
                            double& delta, double& par)
{
    if (ratio <= 0.25) {
        double temp = actred >= 0.0 ? 0.5 : 0.5 * dirder / (dirder + 0.5 * actred);
        if (0.1 * fnorm1 >= fnorm || temp < 0.1)
            temp = 0.1;
        delta = temp * std::min(delta, pnorm / 0.1);
        par /= temp;
    } else if (!(par != 0.0 && ratio < 0.75)) {
        delta = pnorm / 0.5;
        par = 0.5 * par;
    }
}

// Which of lmder's stops holds after a step; none while it goes on.
inline std::optional<Termination> stepStop(double actred, double prered, double ratio, double delta, double xnorm,
                                           double gnorm, int nfev, const Options& o)
{
    constexpr double eps = std::numeric_limits<double>::epsilon();
    if (std::abs(actred) <= o.functionTolerance && prered <= o.functionTolerance && 0.5 * ratio <= 1.0)
        return Termination::Converged;
    if (delta <= o.parameterTolerance * xnorm)
        return Termination::SmallStep;
    if (nfev >= o.maxEvaluations)
        return Termination::MaxEvaluations;
    if ((std::abs(actred) <= eps && prered <= eps && 0.5 * ratio <= 1.0) || delta <= eps * xnorm || gnorm <= eps)
        return Termination::MachinePrecision;
    return std::nullopt;
}

} // namespace detail

// Minimises from x; x holds the last accepted parameters afterwards.
template <int N>
[[nodiscard]] Summary solveStepBoundNormal(StepBoundNormalProblem<N>& problem, Eigen::Matrix<double, N, 1>& x,
                                           const Options& o)
{
    using Vector = Eigen::Matrix<double, N, 1>;
    using Matrix = Eigen::Matrix<double, N, N>;
    Summary summary;
    if (o.maxEvaluations <= 0 || o.parameterTolerance < 0.0 || o.functionTolerance < 0.0 ||
        o.gradientTolerance < 0.0 || !(o.initialStepBound > 0.0))
        return summary;
    double fnorm = problem.evaluateTrial(x);
    problem.acceptTrial();
    int nfev = 1;
    summary.initialCost = summary.finalCost = 0.5 * fnorm * fnorm;
    if (!std::isfinite(fnorm)) {
        summary.termination = Termination::NonFiniteCost;
        summary.evaluations = nfev;
        return summary;
    }
    int iter = 1;
    double par = 0.0, delta = 0.0, xnorm = 0.0;
    Eigen::VectorXd diag(N);
    std::optional<Termination> stop;
    while (!stop) {
        Matrix JtJ;
        Vector Jtf;
        problem.normalEquations(x, JtJ, Jtf);
        nfev += problem.evaluationsPerJacobian();
        const detail::JacobianFactors<N> J(JtJ, Jtf);
        if (iter == 1) {
            for (int j = 0; j < N; ++j)
                diag[j] = J.colNorm[j] == 0.0 ? 1.0 : J.colNorm[j];
            xnorm = diag.cwiseProduct(Eigen::VectorXd(x)).stableNorm();
            delta = o.initialStepBound * xnorm;
            if (delta == 0.0)
                delta = o.initialStepBound;
        }
        const double gnorm = J.gradientNorm(Jtf, fnorm);
        if (gnorm <= o.gradientTolerance) {
            stop = Termination::SmallGradient;
            break;
        }
        diag = diag.cwiseMax(Eigen::VectorXd(J.colNorm));
        ++summary.iterations;

        double ratio = 0.0;
        do {
            Eigen::VectorXd step(N);
            Eigen::internal::lmpar2<double>(J.qr, diag, J.qtf, delta, par, step);
            step = -step;
            const Vector xTrial = x + Vector(step);
            const double pnorm = diag.cwiseProduct(step).stableNorm();
            if (iter == 1)
                delta = std::min(delta, pnorm);
            const double fnorm1 = problem.evaluateTrial(xTrial);
            ++nfev;
            double actred = -1.0;
            if (0.1 * fnorm1 < fnorm)
                actred = 1.0 - (fnorm1 / fnorm) * (fnorm1 / fnorm);
            const double temp1 = std::pow(J.norm(step) / fnorm, 2);
            const double temp2 = std::pow(std::sqrt(par) * pnorm / fnorm, 2);
            const double prered = temp1 + temp2 / 0.5;
            const double dirder = -(temp1 + temp2);
            ratio = prered != 0.0 ? actred / prered : 0.0;
            detail::updateStepBound(ratio, actred, dirder, fnorm1, fnorm, pnorm, delta, par);
            if (ratio >= 1e-4) {
                x = xTrial;
                problem.acceptTrial();
                xnorm = diag.cwiseProduct(Eigen::VectorXd(x)).stableNorm();
                fnorm = fnorm1;
                ++iter;
            }
            stop = detail::stepStop(actred, prered, ratio, delta, xnorm, gnorm, nfev, o);
        } while (!stop && ratio < 1e-4);
    }
    summary.termination = *stop;
    summary.evaluations = nfev;
    summary.finalCost = 0.5 * fnorm * fnorm;
    if (!std::isfinite(fnorm))
        summary.termination = Termination::NonFiniteCost;
    return summary;
}

} // namespace LeastSquares
