/*
 * Runs the Levenberg-Marquardt solver on a camera calibration fit and tells how well the data pin
 * down the result. An adapter class shows the fit to the solver as normal equations plus a plain
 * sum of squares, and minimise passes that adapter on together with the caller's x. determinacy
 * forms J^T J anew at the x it is given and reads the rank and the standard deviations from its
 * eigenvalues. The two share no state, so determinacy does not depend on an earlier minimise.
 */
#include "src/Calibration/CalibrationFitSolver.h"

#include "src/Base/NormalLeastSquares.h"

#include <Eigen/Eigenvalues>

#include <algorithm>

namespace calibration_fit {

namespace {

// The fit's normal equations for the solver.
class FitNormalEquations : public LeastSquares::NormalProblem {
public:
    explicit FitNormalEquations(const Tamv6m2p4i30t0::CameraCalibrationFit& fit) : m_fit(fit) {}
    Eigen::Index parameters() const override { return m_fit.inputs(); }
    Eigen::Index residuals() const override { return m_fit.values(); }
    double normalEquations(const Eigen::VectorXd& x, Eigen::MatrixXd& JtJ, Eigen::VectorXd& g) const override
    {
        return m_fit.normalEquations(x, JtJ, g);
    }
    double sumOfSquares(const Eigen::VectorXd& x) const override
    {
        m_fit(x, m_r);
        return m_r.squaredNorm();
    }

private:
    // Held by reference, so the fit must outlive the adapter; in minimise the adapter is a
    // temporary that lasts until solveNormal returns.
    const Tamv6m2p4i30t0::CameraCalibrationFit& m_fit;
    // Residual buffer reused between calls; since a const method writes it, one adapter must not
    // serve two threads.
    mutable Eigen::VectorXd m_r;
};

} // namespace

LeastSquares::Options defaultOptions()
{
    LeastSquares::Options o;
    o.dampingRule = LeastSquares::DampingRule::Nielsen;
    o.parameterTolerance = 1e-8;
    o.maxEvaluations = 20000;
    o.initialDamping = 1e-4;
    return o;
}

LeastSquares::Summary minimise(const Tamv6m2p4i30t0::CameraCalibrationFit& fit, Eigen::VectorXd& x,
                               const LeastSquares::Options& options)
{
    return LeastSquares::solveNormal(FitNormalEquations(fit), x, options);
}

} // namespace calibration_fit

namespace calibration_fit {

Determinacy determinacy(const Tamv6m2p4i30t0::CameraCalibrationFit& fit, const Eigen::VectorXd& x)
{
    Determinacy d;
    Eigen::MatrixXd JtJ;
    Eigen::VectorXd g;
    const double sum = fit.normalEquations(x, JtJ, g);
    const Eigen::Index n = x.size();
    const Eigen::Index freedom = static_cast<Eigen::Index>(fit.values()) - n;
    if (n == 0)
        return d;
    const Eigen::VectorXd diagonal = JtJ.diagonal();
    // The negated test also catches NaN, and it must come before the scaling below, which divides
    // by the root of each diagonal entry.
    for (Eigen::Index i = 0; i < n; ++i)
        if (!(diagonal[i] > 0.0)) {
            d.rankDeficient = true;
            d.weakest = i;
            return d;
        }
    const Eigen::VectorXd inverseScale = diagonal.cwiseSqrt().cwiseInverse();
    const Eigen::MatrixXd C = inverseScale.asDiagonal() * JtJ * inverseScale.asDiagonal();
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eigen(C);
    const Eigen::VectorXd& values = eigen.eigenvalues(); // ascending
    if (eigen.info() != Eigen::Success || !(values[0] > Determinacy::kRankTolerance * values[n - 1]) || freedom <= 0) {
        d.rankDeficient = true;
        // The eigenvector of the smallest eigenvalue is the least determined direction; its
        // largest component names the parameter.
        eigen.eigenvectors().col(0).cwiseAbs().maxCoeff(&d.weakest);
        return d;
    }
    // (J^T J)^-1 = S V diag(1 / values) V^T S, S the inverse scale.
    const Eigen::MatrixXd V = inverseScale.asDiagonal() * eigen.eigenvectors();
    const double variance = sum / static_cast<double>(freedom);
    // Row i sums V(i,k)^2 / values[k], which is the i-th diagonal entry of the inverse, so the
    // inverse itself is never formed.
    d.deviations = (V.array().square().matrix() * values.cwiseInverse()).cwiseSqrt() * std::sqrt(variance);
    return d;
}

} // namespace calibration_fit
