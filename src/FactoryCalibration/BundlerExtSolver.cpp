// The Levenberg-Marquardt solver of BundlerExt.
#include "src/FactoryCalibration/BundlerExt.h"

#include "src/Base/VgLogging.h"
#include "src/FactoryCalibration/BundlerExtNormalEquations.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace Tamv6m2p4i30t0 {

namespace {

// Minimises the weighted sum of squared residuals by Levenberg-Marquardt steps. bundle chooses
// dense or sparse normal equations by problem size, and iterate runs the same loop on either: one
// evaluate per iteration, then solve with changing mu until a step lowers the cost. Weights are
// updated only between iterations, so the costs compared within one belong to the same weights.
double weightedSquares(const Eigen::VectorXd& values, const Eigen::VectorXd& estimates, const Eigen::VectorXd& w)
{
    return (w.array() * (values - estimates).array()).square().sum();
}

} // namespace

// Maps the ratio of actual to predicted decrease to a factor for mu: 1 gives 0.333, 0.5 gives 1,
// and 0.1 gives 1 + 0.512 = 1.512. For the positive ratios iterate passes, it stays below 2.
double BundlerExt::dampingScale(double rho)
{
    const double x = 2.0 * rho - 1.0;
    return std::max(0.333, 1.0 - x * x * x);
}

ResultExt BundlerExt::bundle(VariablesExt& vars, EquationsExt& eqs, BundleStatsExt* stats)
{
    BundleStatsExt counts;
    ResultExt r;
    if (vars.numActive() == 0 || eqs.numActive() == 0) {
        r.code = 1;
    } else if (ReducedNormalEquationsExt::suits(vars)) {
        ReducedNormalEquationsExt normal(vars);
        r = iterate(normal, vars, eqs, counts);
    } else {
        SparseNormalEquationsExt normal(vars, eqs);
        r = iterate(normal, vars, eqs, counts);
    }
    if (stats) *stats = counts;
    return r;
}

template <class NormalEquations>
ResultExt BundlerExt::iterate(NormalEquations& normal, VariablesExt& vars, EquationsExt& eqs, BundleStatsExt& counts)
{
    ResultExt r;
    VariablesExt trial = vars;
    // Negative means not chosen yet: the first evaluate then also delivers the diagonal from which
    // mu is set.
    double mu = -1.0;
    Eigen::VectorXd g, jtjDiagonal, d, f, f1;
    bool estimated = false; // f holds the estimates at vars (those of the last accepted trial)

    while (r.iterations < maxIterations && r.code == 0) {
        if (!estimated) f = eqs.estimates(vars);
        estimated = false;
        if (robustWeighting) eqs.updateWeights(f, robustMinMeanSquare, robustFactor);
        const Eigen::VectorXd residual = eqs.values - f;
        const double E = weightedSquares(eqs.values, f, eqs.weights);
        // Holds the weighted sum of squares itself, with neither mean nor root taken.
        r.finalRms = E;
        if (r.initialRms == std::numeric_limits<double>::max()) r.initialRms = E;
        if (E < 1e-20) {
            r.code = 8;
            break;
        }
        // J^T W^2 J and J^T W^2 r do not depend on the damping: formed once
        // per iteration, the damping added per try.
        normal.evaluate(vars, eqs, residual, g, mu < 0.0 ? &jtjDiagonal : nullptr);
        if (mu < 0.0) mu = std::min(0.001 * jtjDiagonal.maxCoeff(), 1e9);
        const Eigen::VectorXd p = vars.gather();
        const double P2 = p.squaredNorm();

        for (int attempt = 0; attempt < maxDampingTries; ++attempt) {
            if (mu > 1e14) {
                r.code = 3;
                break;
            }
            if (g.cwiseAbs().maxCoeff() < DBL_EPSILON) {
                r.code = 4;
                break;
            }
            ++counts.dampingTries;
            normal.solve(mu, d);
            counts.symbolicAnalyses = 1; // the structure, before the first factorisation
            ++counts.factorizations;
            const double D2 = d.squaredNorm();
            bool accepted = false;
            if (std::isfinite(D2)) {
                if (D2 <= 1e-20 * P2) {
                    r.code = 5;
                    break;
                }
                if (D2 >= (P2 + 1e-10) * 1e24) {
                    r.code = 6;
                    return r;
                }
                const double alpha = vars.validate(d);
                if (alpha >= DBL_EPSILON) {
                    trial.scatter(p + alpha * d);
                    f1 = eqs.estimates(trial);
                    const double E1 = weightedSquares(eqs.values, f1, eqs.weights);
                    // The decrease the linear model predicts for the full step: 2 d.g - d.Hd,
                    // which becomes d.(mu d + g) because (H + mu I) d = g.
                    const double dL = d.dot(mu * d + g);
                    const double dF = E - E1;
                    if (dL > 0.0 && dF > 0.0) {
                        vars.params = trial.params;
                        f.swap(f1);
                        estimated = true;
                        // The test above for E < 1e-20 keeps this division away from zero.
                        if ((std::sqrt(E) - std::sqrt(E1)) / std::sqrt(E) < 1e-8) r.code = 7;
                        mu = std::max(mu * dampingScale(dF / dL), 1e-9);
                        accepted = true;
                    }
                }
            }
            if (accepted) break;
            trial.params = vars.params;
            // Reached when the step was not finite, was cut to almost nothing or did not lower the
            // cost; more damping gives a shorter step.
            mu *= 2.0;
        }
        ++r.iterations;
    }
    KYR_LOG(1000, " final RMS: %f iterations %d of %d ", r.finalRms, r.iterations, maxIterations);
    if (r.code == 0) r.code = 2;
    return r;
}

} // namespace Tamv6m2p4i30t0
