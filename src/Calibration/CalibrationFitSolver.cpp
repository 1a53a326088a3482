#include "src/Calibration/CalibrationFitSolver.h"

#include <Eigen/Cholesky>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>
#include <Eigen/Eigenvalues>

#include <algorithm>

namespace calibration_fit {

LmSummary minimise(const Tamv6m2p4i30t0::CameraCalibrationFit& fit, Eigen::VectorXd& x, const LmSettings& s)
{
    LmSummary summary;
    const Eigen::Index n = x.size();
    Eigen::MatrixXd JtJ;
    Eigen::VectorXd g, r;
    double sum = fit.normalEquations(x, JtJ, g);
    summary.evaluations = 1;
    summary.sumBefore = summary.sumAfter = sum;
    if (n == 0 || fit.values() == 0)
        return summary;
    Eigen::VectorXd scale = JtJ.diagonal().cwiseMax(1e-12);
    double lambda = s.initialDamping, nu = 2.0;
    while (summary.evaluations < s.maxfev) {
        ++summary.iterations;
        scale = scale.cwiseMax(JtJ.diagonal());
        // J^T J is sparse (frame poses meet only the cameras and boards): a
        // fill-reducing sparse factorisation.
        Eigen::SparseMatrix<double> A = JtJ.sparseView(0.0);
        for (Eigen::Index i = 0; i < n; ++i)
            A.coeffRef(i, i) += lambda * scale[i];
        Eigen::SimplicialLLT<Eigen::SparseMatrix<double>> llt(A);
        if (llt.info() != Eigen::Success) {
            lambda *= nu;
            nu *= 2.0;
            continue;
        }
        const Eigen::VectorXd dx = llt.solve(-g);
        const Eigen::VectorXd D = scale.cwiseSqrt();
        const double stepNorm = D.cwiseProduct(dx).norm(), xNorm = D.cwiseProduct(x).norm();
        const Eigen::VectorXd xNew = x + dx;
        fit(xNew, r);
        ++summary.evaluations;
        const double sumNew = r.squaredNorm();
        // Predicted reduction of the sum of squares by the linear model.
        const double predicted = -dx.dot(2.0 * g + JtJ * dx);
        const double actual = sum - sumNew;
        if (actual > 0.0 && predicted > 0.0) {
            const double rho = actual / predicted;
            x = xNew;
            const double previous = sum;
            sum = fit.normalEquations(x, JtJ, g);
            ++summary.evaluations;
            lambda *= std::max(1.0 / 3.0, 1.0 - std::pow(2.0 * rho - 1.0, 3));
            nu = 2.0;
            if (actual <= s.ftol * previous && predicted <= s.ftol * previous)
                break;
        } else {
            lambda *= nu;
            nu *= 2.0;
        }
        if (stepNorm <= s.xtol * (xNorm + s.xtol) || !(lambda < 1e30))
            break;
    }
    summary.sumAfter = sum;
    return summary;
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
        eigen.eigenvectors().col(0).cwiseAbs().maxCoeff(&d.weakest);
        return d;
    }
    // (J^T J)^-1 = S V diag(1 / values) V^T S, S the inverse scale.
    const Eigen::MatrixXd V = inverseScale.asDiagonal() * eigen.eigenvectors();
    const double variance = sum / static_cast<double>(freedom);
    d.deviations = (V.array().square().matrix() * values.cwiseInverse()).cwiseSqrt() * std::sqrt(variance);
    return d;
}

} // namespace calibration_fit
