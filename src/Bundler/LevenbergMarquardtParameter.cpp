/*
 * Fills in the default thresholds of a solver run and translates its numeric stop code into log
 * text or into the termination reason of the least-squares interface.
 */
#include "src/Bundler/LevenbergMarquardtParameter.h"

namespace Tamv6m2p4i30t0 {

// The default answer of 0 lets the run go on; an override returns non-zero to stop it.
int ProgressCB::progress(unsigned, unsigned, double, double, Variables*)
{
    return 0;
}

LevenbergMarquardtParameter::LevenbergMarquardtParameter()
{
    setThresholdDefaults(1);
}

// Leaves the iteration limit, robust settings, callback and print switch alone, so it can be
// called on an object that is already configured.
void LevenbergMarquardtParameter::setThresholdDefaults(int mode)
{
    tau = 1e-5;
    minDamping = 1e-9;
    maxDamping = 1e9;
    singularEps = 1e-12;
    gradientEps = DBL_EPSILON;
    stepEps = 1e-10;
    errorEps = 1e-10;
    reductionEps = mode != 0 ? 2e-6 : 5e-6;
    singularOffset = 1e-10;
}

const wchar_t* stopReasonText(int code) noexcept
{
    // Indexed by stop code, so the order must follow the enum. Code 9 has no enumerator but needs
    // its slot, or 10 and above would get the wrong text.
    static const wchar_t* const texts[] = {
        L"normal termination",
        L"stopped by small gradient J^T e",
        L"stopped by small dp",
        L"stopped by maxIterations",
        L"stopped by small relative reduction in ||e||_2",
        L"stopped by small ||e||_2",
        L"too many attempts to increase damping",
        L"stopped by invalid (i.e. NaN or Inf) func values",
        L"stopped by small damping value",
        L"",
        L"stopped by user",
        L"canceled by user",
        L"invalid input data",
        L"ill-conditioned equation system",
        L"unknown termination state",
    };
    return texts[(code < 0 || code > 14) ? 14 : code];
}

LeastSquares::Termination terminationOf(int code) noexcept
{
    using T = LeastSquares::Termination;
    switch (code) {
    case StopNormal:
    case StopSmallReduction:
    case StopSmallError: return T::Converged;
    case StopSmallGradient: return T::SmallGradient;
    case StopSmallStep: return T::SmallStep;
    case StopMaxIterations: return T::MaxIterations;
    case StopDampingTooLarge: return T::DampingTooLarge;
    case StopInvalidValues: return T::NonFiniteCost;
    case StopSmallDamping: return T::SmallDamping;
    case StopByUser:
    case StopCanceled: return T::StoppedByCaller;
    case StopInvalidInput: return T::InvalidInput;
    case StopIllConditioned: return T::IllConditioned;
    // Codes 9 and 14 land here, as do numbers outside the enum.
    default: return T::StoppedByProblem;
    }
}

} // namespace Tamv6m2p4i30t0
