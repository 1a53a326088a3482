#include "src/Bundler/LevenbergMarquardt.h"

#include <algorithm>
#include <cmath>

#include "src/Base/VgLogging.h"
#include "src/Bundler/NormalEquations.h"

namespace Tamv6m2p4i30t0 {

namespace {

constexpr const char* SourceFile = "src\\Bundler\\LevenbergMarquardt";

template <typename Equations>
struct InstanceNames;

template <>
struct InstanceNames<DenseEquations> {
    static constexpr const char* calcStructure =
        "Tamv6m2p4i30t0::LevenbergMarquardt<class Tamv6m2p4i30t0::DenseEquations,class "
        "Eigen::Matrix<double,-1,-1,1,-1,-1> >::calcStructure";
    static constexpr const char* updateInfo =
        "Tamv6m2p4i30t0::LevenbergMarquardt<class Tamv6m2p4i30t0::DenseEquations,class "
        "Eigen::Matrix<double,-1,-1,1,-1,-1> >::updateInfo";
};

template <>
struct InstanceNames<SparseEquations> {
    static constexpr const char* calcStructure =
        "Tamv6m2p4i30t0::LevenbergMarquardt<class Tamv6m2p4i30t0::SparseEquations,class "
        "Eigen::SparseMatrix<double,0,int> >::calcStructure";
    static constexpr const char* updateInfo =
        "Tamv6m2p4i30t0::LevenbergMarquardt<class Tamv6m2p4i30t0::SparseEquations,class "
        "Eigen::SparseMatrix<double,0,int> >::updateInfo";
};

constexpr int MaxAttempts = 100;
constexpr double MaxDampingBeforeStop = 1e14;
constexpr int MaxShortenings = 20;
constexpr double ShorteningFactor = 0.7;

// Every frame's rotation increment stays inside the unit ball.
bool isValidStep(const double* p, const Eigen::VectorXd& dp, int frames)
{
    double largest = 0.0;
    for (int i = 0; i < frames; ++i) {
        double n2 = 0.0;
        for (int d = 0; d < 3; ++d) {
            const double v = p[6 * i + d] + dp[6 * i + d];
            n2 += v * v;
        }
        if (!(n2 < 1.0)) {
            return false;
        }
        largest = std::max(largest, n2);
    }
    return largest < 1.0;
}

// Shortens dp by 0.7 until it is valid, at most 20 times.
bool validateStep(const double* p, Eigen::VectorXd& dp, int frames)
{
    bool valid = isValidStep(p, dp, frames);
    for (int n = 0; !valid && n < MaxShortenings; ++n) {
        dp *= ShorteningFactor;
        valid = isValidStep(p, dp, frames);
    }
    return valid;
}

int countBelowEpsilon(const EquationsBase* table)
{
    if (!table || !table->weights()) {
        return 0;
    }
    const double* w = table->weights();
    return static_cast<int>(std::count_if(w, w + table->equations(), [](double x) { return x < DBL_EPSILON; }));
}

struct Summary {
    double startError = 0.0, startMean = 0.0, error = 0.0, mean = 0.0, gradientMax = 0.0, stepLength = 0.0;
    double damping = 0.0;
    int iterations = 0;
    int code = 0;
};

} // namespace

template <typename Equations, typename Matrix>
double LevenbergMarquardt<Equations, Matrix>::calcInitialDamping(double maxDiagonal, double error, int equations) const
{
    const double s = equations >= 1 ? error / equations : 1.0;
    const double mu0 = tau * maxDiagonal * std::max(s, 1.0);
    return std::max(10.0 * minDamping, std::min(mu0, maxDamping));
}

template <typename Equations, typename Matrix>
double LevenbergMarquardt<Equations, Matrix>::calcDamping(double dF, double dL, double mu) const
{
    const double r = 2.0 * dF / dL - 1.0;
    const double factor = std::max(1.0 - r * r * r, 1.0 / 3.0);
    return std::max(minDamping, factor * mu);
}

namespace {

template <typename Equations>
void updateInfo(const LevenbergMarquardtParameter& settings, double* info, const Equations* eq2d,
                const Equations* eq3d, const Summary& r)
{
    if (info) {
        info[InfoInitialError] = r.startError;
        info[InfoFinalError] = r.error;
        info[InfoGradientMax] = r.gradientMax;
        info[InfoStepLength] = r.stepLength;
        info[InfoDamping] = r.damping >= DBL_EPSILON ? r.damping : 0.0;
        info[InfoIterations] = r.iterations;
        info[InfoStopCode] = r.code;
        info[InfoFinalMeanError] = r.mean;
        info[InfoInitialMeanError] = r.startMean;
        info[9] = 0.0;
    }
    if (!settings.printInfo) {
        return;
    }
    const int out2 = settings.robustAdjustments ? countBelowEpsilon(eq2d) : 0;
    const int out3 = settings.robustAdjustments ? countBelowEpsilon(eq3d) : 0;
    const char* fn = InstanceNames<Equations>::updateInfo;
    auto line = [&](const wchar_t* fmt, auto... args) { VgLogging::log(SourceFile, __LINE__, fn, 5, fmt, args...); };
    line(L"Initial p_eL2: %.4g / %.4g", r.startError, r.startMean);
    line(L"Final p_eL2:   %.4g / %.4g", r.error, r.mean);
    line(L"J^t e max:     %.4g", r.gradientMax);
    line(L"length dp:     %.4g", r.stepLength);
    line(L"damping:       %.4g", r.damping);
    line(L"Num its:       %d", r.iterations);
    line(L"Stop reason:   %d - %s", r.code, stopReasonText(r.code));
    line(L"Num trgs:      %d fixed %d", eq2d ? eq2d->targets() : 0, eq2d ? eq2d->fixedTargets() : 0);
    line(L"Num frms:      %d fixed %d", eq2d ? eq2d->frames() : 0, eq2d ? eq2d->fixedFrames() : 0);
    line(L"Num %dD feas:  %d", eq2d ? eq2d->dimension() : 2, eq2d ? eq2d->equations() : 0);
    line(L"Num %dD feas:  %d", eq3d ? eq3d->dimension() : 3, eq3d ? eq3d->equations() : 0);
    line(L"Num outlier 2d:%d", out2);
    line(L"Num outlier 3d:%d", out3);
    line(L"Max iteration: %d", static_cast<int>(settings.maxIterations));
    line(L"Robust:        %s", settings.robustAdjustments ? L"yes" : L"no");
    line(L"Thresholds:    %g, %g %g, %g, %g, %g %g", settings.minDamping, settings.singularEps, settings.gradientEps,
         settings.stepEps, settings.errorEps, settings.reductionEps, settings.singularOffset);
    line(L"");
}

// Input checks of a run: both tables present, at least one valid, valid
// tables with weights and of the right dimension, equal counts, fixed counts
// within the counts, and no fewer measurements than free unknowns.
template <typename Equations>
bool acceptInput(Equations* eq2d, Equations* eq3d, const Variables* variables, bool& valid2d, bool& valid3d)
{
    if (!eq2d || !eq3d || !variables || !variables->parameters || !variables->quaternions) {
        return false;
    }
    valid2d = eq2d->valid();
    valid3d = eq3d->valid();
    if (!valid2d && !valid3d) {
        return false;
    }
    if ((valid2d && (!eq2d->weights() || eq2d->dimension() != 2)) ||
        (valid3d && (!eq3d->weights() || eq3d->dimension() != 3))) {
        return false;
    }
    if (!eq2d->same(*eq3d)) {
        return false;
    }
    const long long F = eq2d->frames(), Ff = eq2d->fixedFrames(), T = eq2d->targets(), Tf = eq2d->fixedTargets();
    if (F < 0 || T < 0 || Ff < 0 || Ff > F || Tf < 0 || Tf > T) {
        return false;
    }
    const long long P = 6 * F + 3 * T;
    const long long M = static_cast<long long>(eq2d->dimension()) * eq2d->equations() +
                        static_cast<long long>(eq3d->dimension()) * eq3d->equations();
    return P >= 1 && M >= 1 && M >= P - (3 * Tf + 6 * Ff);
}

} // namespace

template <typename Equations, typename Matrix>
int LevenbergMarquardt<Equations, Matrix>::calcStructure(Equations* eq2d, Equations* eq3d, Variables* variables,
                                                         double* info)
{
    const LevenbergMarquardtParameter& settings = *this;
    m_variables = variables;
    Summary r;
    r.damping = -1.0;
    r.stepLength = DBL_MAX;

    bool valid2d = false;
    bool valid3d = false;
    BundleModel model;
    if (!acceptInput(eq2d, eq3d, variables, valid2d, valid3d) ||
        !model.setup(eq2d, valid2d, eq3d, valid3d, *variables)) {
        Summary refused;
        refused.code = StopInvalidInput;
        updateInfo(settings, info, eq2d, eq3d, refused);
        return -1;
    }
    const BundleStructure& s = model.structure;
    const int F = s.frames;
    const int P = 6 * F + 3 * s.targets;
    double* p = variables->parameters;

    NormalEquations normal;
    normal.allocate(s);
    ReducedCameraSystem<Matrix> S;
    S.create(s);
    Eigen::VectorXd dp(P);
    Eigen::VectorXd trial(P);
    Eigen::Map<Eigen::VectorXd> pv(p, P);

    auto evaluateError = [&](double& e2, double& e3) {
        e2 = model.obs2.calcRobustWeights(robustAdjustments, robustCutoff, expectedAccuracy);
        e3 = model.obs3.calcRobustWeights(robustAdjustments, robustCutoff, expectedAccuracy);
        return e2 + e3;
    };
    auto writeBackWeights = [&]() {
        if (!robustAdjustments) {
            return;
        }
        if (valid2d && eq2d->weights()) {
            std::copy(model.obs2.weight.begin(), model.obs2.weight.end(), eq2d->weights());
        }
        if (valid3d && eq3d->weights()) {
            std::copy(model.obs3.weight.begin(), model.obs3.weight.end(), eq3d->weights());
        }
    };

    model.calcImgProjs(p, false);
    double e2 = 0.0;
    double e3 = 0.0;
    double E = evaluateError(e2, e3);
    r.startError = E;
    r.startMean = model.meanError(e2, e3);
    r.mean = r.startMean;
    int code = StopNormal;
    if (!std::isfinite(E) || E > maxInitialError) {
        code = StopInvalidValues;
    }
    const int equationCount = model.obs2.n + model.obs3.n;
    double mu = -1.0;
    unsigned k = 0;

    while (k < maxIterations && code == StopNormal) {
        normal.linearise(model, p);
        const double p2 = pv.squaredNorm();
        r.gradientMax = normal.gradient().cwiseAbs().maxCoeff();
        if (r.gradientMax <= gradientEps) {
            code = StopSmallGradient;
            r.stepLength = 0.0;
            break;
        }
        if (mu < 0.0) {
            mu = calcInitialDamping(normal.maxDiagonal(), E, equationCount);
        }
        for (int attempt = 0;;) {
            normal.applyDamping(mu);
            // A singular point block, a failed factorisation, a step that is
            // not finite or stays invalid after shortening rejects the attempt.
            bool usable = normal.invertBxB() && normal.solveStep(S, dp) && dp.allFinite() && validateStep(p, dp, F);
            if (usable) {
                const double L = dp.squaredNorm();
                r.stepLength = L;
                if (L <= stepEps * stepEps * p2) {
                    code = StopSmallStep;
                    break;
                }
                if (L >= (p2 + singularOffset) / (singularEps * singularEps)) {
                    r.error = E;
                    r.mean = model.meanError(e2, e3);
                    r.damping = mu;
                    r.iterations = static_cast<int>(k);
                    r.code = StopIllConditioned;
                    updateInfo(settings, info, eq2d, eq3d, r);
                    return -1;
                }
                trial = pv + dp;
                model.calcImgProjs(trial.data(), true);
                const double t3 = model.obs3.calcResiduals(true);
                const double t2 = model.obs2.calcResiduals(true);
                const double Enew = t3 + t2;
                if (!std::isfinite(Enew)) {
                    code = StopInvalidValues;
                    break;
                }
                const double dL = dp.dot(mu * dp + normal.gradient());
                const double dF = E - Enew;
                if (dL > 0.0 && dF > 0.0) {
                    const double d = std::sqrt(E) - std::sqrt(Enew);
                    if (printInfo) {
                        VgLogging::log(SourceFile, __LINE__, InstanceNames<Equations>::calcStructure, 1000,
                                       L"it %d damp %d (%.8f) res %.8f -- %.8f reduction %.8f -- %.8f outlier 2d %d "
                                       L"3d %d",
                                       static_cast<int>(k), attempt, mu, Enew, E, d / std::sqrt(E), d,
                                       model.obs2.outliers(), model.obs3.outliers());
                    }
                    mu = calcDamping(dF, dL, mu);
                    if (mu <= minDamping) {
                        code = StopSmallDamping;
                    }
                    if (d / std::sqrt(E) < reductionEps || d < reductionEps) {
                        code = StopSmallReduction;
                    }
                    pv = trial;
                    model.obs2.predicted.swap(model.obs2.trialPredicted);
                    model.obs3.predicted.swap(model.obs3.trialPredicted);
                    model.obs2.residual.swap(model.obs2.trialResidual);
                    model.obs3.residual.swap(model.obs3.trialResidual);
                    e2 = t2;
                    e3 = t3;
                    E = Enew;
                    break;
                }
            }
            mu *= 2.0;
            if (mu > MaxDampingBeforeStop) {
                code = StopDampingTooLarge;
                break;
            }
            normal.restoreDiagonals();
            if (++attempt >= MaxAttempts) {
                break;
            }
        }
        if (E <= errorEps * errorEps) {
            code = StopSmallError;
        }
        // The predictions always belong to p here: re-weight from them.
        E = evaluateError(e2, e3);
        if (progressCB && code == StopNormal) {
            Variables current(*variables);
            if (progressCB->progress(k, maxIterations, E, r.startError, &current) != 0) {
                code = StopByUser;
            }
        }
        ++k;
    }

    if (code != StopInvalidValues && k >= maxIterations) {
        code = StopMaxIterations;
    }
    writeBackWeights();
    r.error = E;
    r.mean = model.meanError(e2, e3);
    r.damping = mu;
    r.iterations = static_cast<int>(k);
    r.code = code;
    updateInfo(settings, info, eq2d, eq3d, r);
    return code == StopInvalidValues ? -1 : static_cast<int>(k);
}

template class LevenbergMarquardt<DenseEquations, DenseReducedMatrix>;
template class LevenbergMarquardt<SparseEquations, SparseReducedMatrix>;

} // namespace Tamv6m2p4i30t0
