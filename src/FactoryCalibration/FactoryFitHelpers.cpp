#include "src/FactoryCalibration/FactoryFitHelpers.h"

#include "src/Base/VgLogging.h"
#include "src/FactoryCalibration/FactoryResidualRms.h"

#include <cmath>
#include <limits>

#include <unsupported/Eigen/NonLinearOptimization>
#include <unsupported/Eigen/NumericalDiff>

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

std::pair<double, int> optimizeSystem(Fit::Cams cams, Fit::System system, Fit::Boards boards,
                                      Fit::Observations observations, Eigen::VectorXd& x, Vek_1_1::String label)
{
    const Fit fit(cams, system, boards, observations, false);
    Eigen::NumericalDiff<Fit> differentiated(fit, 1e-7);
    Eigen::LevenbergMarquardt<Eigen::NumericalDiff<Fit>> lm(differentiated);
    lm.parameters.factor = 100.0;
    lm.parameters.maxfev = 20000;
    lm.parameters.ftol = std::sqrt(std::numeric_limits<double>::epsilon());
    lm.parameters.xtol = 1e-8;
    lm.parameters.gtol = 0.0;
    lm.parameters.epsfcn = 0.0;

    Eigen::VectorXd xs = x;
    Fit::fromEigen(xs, cams, system, boards);
    Eigen::VectorXd r;
    fit(xs, r);
    const double before = get2dRMS(r);

    using Status = Eigen::LevenbergMarquardtSpace::Status;
    Status status = lm.minimizeInit(xs);
    if (status != Eigen::LevenbergMarquardtSpace::ImproperInputParameters) {
        do
            status = lm.minimizeOneStep(xs);
        while (status == Eigen::LevenbergMarquardtSpace::Running);
    }

    fit(xs, r);
    const double after = get2dRMS(r);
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
