#include "src/Calibration/CalibrationFitSolver.h"

#include <Eigen/Cholesky>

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
        Eigen::MatrixXd A = JtJ;
        A.diagonal() += lambda * scale;
        const Eigen::LLT<Eigen::MatrixXd> llt(A);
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
