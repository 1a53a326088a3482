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
    LevenbergMarquardtStop code = StopNormal;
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

namespace {

// With robust adjustments the final observation weights go back into the
// weight arrays of the valid tables.
template <typename Equations>
void writeBackWeights(const LevenbergMarquardtParameter& settings, const BundleModel& model, Equations* eq2d,
                      bool valid2d, Equations* eq3d, bool valid3d)
{
    if (!settings.robustAdjustments) {
        return;
    }
    if (valid2d && eq2d->weights()) {
        std::copy(model.obs2.weight.begin(), model.obs2.weight.end(), eq2d->weights());
    }
    if (valid3d && eq3d->weights()) {
        std::copy(model.obs3.weight.begin(), model.obs3.weight.end(), eq3d->weights());
    }
}

// One run over a checked problem: the unknowns, the normal equations and the
// reduced camera system it works on, and what passes from step to step (the
// error and its parts, the damping, the iteration count and the stop code).
template <typename Equations, typename Matrix>
class Run {
public:
    using Solver = LevenbergMarquardt<Equations, Matrix>;

    Run(const Solver& solver, BundleModel& model, Variables& variables)
        : m_solver(solver),
          m_model(model),
          m_variables(variables),
          m_frames(model.structure.frames),
          m_unknowns(6 * model.structure.frames + 3 * model.structure.targets),
          m_dp(m_unknowns),
          m_trial(m_unknowns),
          m_p(variables.parameters, m_unknowns)
    {
        m_normal.allocate(model.structure);
        m_system.create(model.structure);
        m_summary.damping = -1.0;
        m_summary.stepLength = DBL_MAX;
    }

    // Predictions, weights and error at the start; a start error that is not
    // finite or too large stops the run before its first iteration.
    void start()
    {
        m_model.calcImgProjs(m_p.data(), false);
        m_error = reweight();
        m_summary.startError = m_error;
        m_summary.startMean = m_model.meanError(m_e2, m_e3);
        m_summary.mean = m_summary.startMean;
        if (!std::isfinite(m_error) || m_error > m_solver.maxInitialError) {
            m_code = StopInvalidValues;
        }
    }

    // Iterates until a stop code or the iteration limit. False when a step
    // turned out ill-conditioned: the run then ends at once, as summary() says.
    bool iterate()
    {
        while (m_iteration < m_solver.maxIterations && m_code == StopNormal) {
            if (!linearise()) {
                break;
            }
            if (dampedStep() == Step::IllConditioned) {
                summarise(StopIllConditioned);
                return false;
            }
            endIteration();
            ++m_iteration;
        }
        return true;
    }

    // The summary of a run that iterate() ended normally.
    const Summary& finish()
    {
        if (m_code != StopInvalidValues && m_iteration >= m_solver.maxIterations) {
            m_code = StopMaxIterations;
        }
        summarise(m_code);
        return m_summary;
    }

    const Summary& summary() const { return m_summary; }

private:
    enum class Step { Accepted, Rejected, Stopped, IllConditioned };

    // The end state of the run, with its stop code.
    void summarise(LevenbergMarquardtStop code)
    {
        m_summary.error = m_error;
        m_summary.mean = m_model.meanError(m_e2, m_e3);
        m_summary.damping = m_mu;
        m_summary.iterations = static_cast<int>(m_iteration);
        m_summary.code = code;
    }

    // Robust weights and the error of the current predictions.
    double reweight()
    {
        const LevenbergMarquardtParameter& s = m_solver;
        m_e2 = m_model.obs2.calcRobustWeights(s.robustAdjustments, s.robustCutoff, s.expectedAccuracy);
        m_e3 = m_model.obs3.calcRobustWeights(s.robustAdjustments, s.robustCutoff, s.expectedAccuracy);
        return m_e2 + m_e3;
    }

    // The normal equations at the current unknowns; false (small gradient)
    // when the iteration is done. The first iteration chooses the damping.
    bool linearise()
    {
        m_normal.linearise(m_model, m_p.data());
        m_p2 = m_p.squaredNorm();
        m_summary.gradientMax = m_normal.gradient().cwiseAbs().maxCoeff();
        if (m_summary.gradientMax <= m_solver.gradientEps) {
            m_code = StopSmallGradient;
            m_summary.stepLength = 0.0;
            return false;
        }
        if (m_mu < 0.0) {
            m_mu = m_solver.calcInitialDamping(m_normal.maxDiagonal(), m_error,
                                               m_model.obs2.n + m_model.obs3.n);
        }
        return true;
    }

    // Attempts with rising damping until one is accepted, the run stops, or
    // the attempts run out (the iteration then ends without a step).
    Step dampedStep()
    {
        for (int attempt = 0; attempt < MaxAttempts; ++attempt) {
            const Step step = tryStep(attempt);
            if (step != Step::Rejected) {
                return step;
            }
            m_mu *= 2.0;
            if (m_mu > MaxDampingBeforeStop) {
                m_code = StopDampingTooLarge;
                return Step::Stopped;
            }
            m_normal.restoreDiagonals();
        }
        return Step::Rejected;
    }

    // One attempt at the current damping: solves for the step and accepts it
    // when it lowers the error as the linear model predicts.
    Step tryStep(int attempt)
    {
        m_normal.applyDamping(m_mu);
        // A singular point block, a failed factorisation, a step that is
        // not finite or stays invalid after shortening rejects the attempt.
        const bool usable = m_normal.invertBxB() && m_normal.solveStep(m_system, m_dp) && m_dp.allFinite() &&
                            validateStep(m_p.data(), m_dp, m_frames);
        if (!usable) {
            return Step::Rejected;
        }
        const double L = m_dp.squaredNorm();
        m_summary.stepLength = L;
        if (L <= m_solver.stepEps * m_solver.stepEps * m_p2) {
            m_code = StopSmallStep;
            return Step::Stopped;
        }
        if (L >= (m_p2 + m_solver.singularOffset) / (m_solver.singularEps * m_solver.singularEps)) {
            return Step::IllConditioned;
        }
        m_trial = m_p + m_dp;
        m_model.calcImgProjs(m_trial.data(), true);
        const double t3 = m_model.obs3.calcResiduals(true);
        const double t2 = m_model.obs2.calcResiduals(true);
        const double trialError = t3 + t2;
        if (!std::isfinite(trialError)) {
            m_code = StopInvalidValues;
            return Step::Stopped;
        }
        const double dL = m_dp.dot(m_mu * m_dp + m_normal.gradient());
        const double dF = m_error - trialError;
        if (!(dL > 0.0 && dF > 0.0)) {
            return Step::Rejected;
        }
        accept(attempt, trialError, t2, t3, dF, dL);
        return Step::Accepted;
    }

    // Takes the trial unknowns with their predictions and residuals, lowers
    // the damping and tests the damping and the reduction for a stop.
    void accept(int attempt, double trialError, double t2, double t3, double dF, double dL)
    {
        const double d = std::sqrt(m_error) - std::sqrt(trialError);
        if (m_solver.printInfo) {
            VgLogging::log(SourceFile, __LINE__, InstanceNames<Equations>::calcStructure, 1000,
                           L"it %d damp %d (%.8f) res %.8f -- %.8f reduction %.8f -- %.8f outlier 2d %d 3d %d",
                           static_cast<int>(m_iteration), attempt, m_mu, trialError, m_error, d / std::sqrt(m_error),
                           d, m_model.obs2.outliers(), m_model.obs3.outliers());
        }
        m_mu = m_solver.calcDamping(dF, dL, m_mu);
        if (m_mu <= m_solver.minDamping) {
            m_code = StopSmallDamping;
        }
        if (d / std::sqrt(m_error) < m_solver.reductionEps || d < m_solver.reductionEps) {
            m_code = StopSmallReduction;
        }
        m_p = m_trial;
        m_model.obs2.predicted.swap(m_model.obs2.trialPredicted);
        m_model.obs3.predicted.swap(m_model.obs3.trialPredicted);
        m_model.obs2.residual.swap(m_model.obs2.trialResidual);
        m_model.obs3.residual.swap(m_model.obs3.trialResidual);
        m_e2 = t2;
        m_e3 = t3;
        m_error = trialError;
    }

    // The error test, new weights from the predictions (which always belong
    // to the current unknowns here) and the progress report.
    void endIteration()
    {
        if (m_error <= m_solver.errorEps * m_solver.errorEps) {
            m_code = StopSmallError;
        }
        m_error = reweight();
        if (m_solver.progressCB && m_code == StopNormal) {
            Variables current(m_variables);
            if (m_solver.progressCB->progress(m_iteration, m_solver.maxIterations, m_error, m_summary.startError,
                                              &current) != 0) {
                m_code = StopByUser;
            }
        }
    }

    const Solver& m_solver;
    BundleModel& m_model;
    Variables& m_variables;
    const int m_frames;
    const int m_unknowns;
    NormalEquations m_normal;
    ReducedCameraSystem<Matrix> m_system;
    Eigen::VectorXd m_dp;
    Eigen::VectorXd m_trial;
    Eigen::Map<Eigen::VectorXd> m_p;

    Summary m_summary;
    double m_error = 0.0;
    double m_e2 = 0.0;
    double m_e3 = 0.0;
    double m_p2 = 0.0; // squared length of the unknowns at the last linearisation
    double m_mu = -1.0;
    unsigned m_iteration = 0;
    LevenbergMarquardtStop m_code = StopNormal;
};

} // namespace

template <typename Equations, typename Matrix>
int LevenbergMarquardt<Equations, Matrix>::calcStructure(Equations* eq2d, Equations* eq3d, Variables* variables,
                                                         double* info)
{
    const LevenbergMarquardtParameter& settings = *this;
    m_variables = variables;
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

    Run<Equations, Matrix> run(*this, model, *variables);
    run.start();
    if (!run.iterate()) {
        updateInfo(settings, info, eq2d, eq3d, run.summary());
        return -1;
    }
    writeBackWeights(settings, model, eq2d, valid2d, eq3d, valid3d);
    const Summary& r = run.finish();
    updateInfo(settings, info, eq2d, eq3d, r);
    return r.code == StopInvalidValues ? -1 : r.iterations;
}

template class LevenbergMarquardt<DenseEquations, DenseReducedMatrix>;
template class LevenbergMarquardt<SparseEquations, SparseReducedMatrix>;

} // namespace Tamv6m2p4i30t0
