/*
 * Starts and refines a calibration by wrapping the caller's models and observations in a fit
 * object that maps a parameter vector to residuals. Both entry points evaluate that object and
 * rate the residuals with get2dRMS. The vector initSystem leaves in x can serve as the start point
 * of optimizeSystem. Between the fit and the generic solver sits a small adapter, so the solver
 * sees just parameter count, residual count and an evaluation.
 */
#include "src/FactoryCalibration/FactoryFitHelpers.h"

#include "src/Base/LeastSquares.h"
#include "src/Base/VgLogging.h"
#include "src/FactoryCalibration/FactoryResidualRms.h"

namespace FactoryCalibrationHelpers {

double initSystem(Fit::Cams cams, Fit::System system, Fit::Boards boards, Fit::Observations observations,
                  Eigen::VectorXd& x)
{
    KYR_LOG(1000, L" start initialization ");
    Fit fit(cams, system, boards, observations, false);
    x = fit.getInitialParameters();
    Fit::fromEigen(x, cams, system, boards);
    Eigen::VectorXd r;
    fit(x, r);
    return get2dRMS(r);
}

namespace {

// The fit's residuals for the least-squares solver (forward differences).
class FitResiduals : public LeastSquares::Problem {
public:
    explicit FitResiduals(const Fit& fit) : m_fit(fit) {}
    int parameters() const override { return m_fit.inputs(); }
    int residuals() const override { return m_fit.values(); }
    // A negative return value of the fit counts as a failed evaluation.
    bool evaluate(const Eigen::VectorXd& x, Eigen::VectorXd& r) const override { return m_fit(x, r) >= 0; }

private:
    // Held by reference, so the fit must outlive this object; optimizeSystem declares the fit
    // first.
    const Fit& m_fit;
};

LeastSquares::Options fitOptions()
{
    LeastSquares::Options o;
    o.maxEvaluations = 20000;
    o.parameterTolerance = 1e-8;
    o.differenceStep = 1e-7;
    return o;
}

} // namespace

std::pair<double, int> optimizeSystem(Fit::Cams cams, Fit::System system, Fit::Boards boards,
                                      Fit::Observations observations, Eigen::VectorXd& x, Vek_1_1::String label)
{
    const Fit fit(cams, system, boards, observations, false);
    FitResiduals problem(fit);
    // The solver works on a copy, so x still holds the start values if the solve fails.
    Eigen::VectorXd xs = x;
    Fit::fromEigen(xs, cams, system, boards);
    Eigen::VectorXd r;
    fit(xs, r);
    const double before = get2dRMS(r);

    const LeastSquares::Summary summary = LeastSquares::solve(problem, xs, fitOptions());
    if (LeastSquares::failed(summary.termination)) {
        KYR_LOG(2, L"%ls fit failed (%hs); the start parameters stay", label.c_str(),
                LeastSquares::terminationText(summary.termination));
        xs = x;
    }

    // Evaluated again because r still holds the start residuals; after a failed solve this rates
    // the start parameters once more.
    fit(xs, r);
    const double after = get2dRMS(r);
    // Each marker gives an x and a y residual, so 240 entries mean 120 markers.
    const int n = static_cast<int>(r.size());
    KYR_LOG(1000, L"%ls RMS 2d : %f   before: %f  at %d observations ( %d marker )", label.c_str(), after, before, n,
            n / 2);
    KYR_LOG(1000, L"%ls RMS  x : %f", label.c_str(), getXRMS(r));
    KYR_LOG(1000, L"%ls RMS  y : %f", label.c_str(), getYRMS(r));
    x = xs;
    Fit::fromEigen(x, cams, system, boards);
    return {after, n / 2};
}

} // namespace FactoryCalibrationHelpers
