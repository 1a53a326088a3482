// One optimisation of the multi-camera calibration (the first of a solve:
// every coded marker, from the start poses of the perturbed factory model)
// at 20, 60 and 120 frames of the simulated rig before three coded boards:
// the calculator's solver (exact Jacobian blocks, normal equations), Ceres
// on the identical residuals (sparse Schur, one thread), and the
// forward-difference Levenberg-Marquardt of Eigen's non-linear module on
// the same fit (dense Jacobian; 20 and 60 frames). Time per optimisation
// and the peak resident memory it adds (counters peak_MB, added_MB).
#include <benchmark/benchmark.h>

#include "src/Calibration/CalibrationFitSolver.h"
#include "tests/support/CalibrationFitCeres.h"
#include "tests/support/MultiBoardRig.h"
#include "tests/support/ScratchFolder.h"

#include <unsupported/Eigen/NonLinearOptimization>
#include <unsupported/Eigen/NumericalDiff>

#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace {

using namespace multiboard_test;
using Fit = Tam::CameraCalibrationFit;

// Resident memory in MB: now, or the peak since the last reset.
double residentMB(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stod(line.substr(std::string(key).size())) / 1024.0;
    return 0.0;
}
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Problem {
    RigCapture capture;
    Fit::Cams cams;
    Fit::System system;
    Fit::Boards boards;
    std::unique_ptr<Fit> fit;
    Eigen::VectorXd start;
};

const Problem& problem(int frames)
{
    static std::map<int, std::unique_ptr<Problem>> cache;
    auto& p = cache[frames];
    if (p)
        return *p;
    static scratch_test::ScratchFolder folder("bench-calculator");
    p = std::make_unique<Problem>();
    p->capture = makeCapture(frames, 0.1, folder.path());
    std::map<int, std::shared_ptr<const Tam::CameraSensor>> cameras;
    for (int ch : kChannels)
        cameras[ch] = p->capture.startCalibration.calibration(ch);
    std::map<int, std::map<int, cv::Point3d>> geometry;
    for (const auto& d : p->capture.detectors)
        geometry[d->boardID()] = d->getBoard();
    p->cams = Fit::Cams(new Tam::RelativeFixCams(cameras, 10));
    p->system = Fit::System(new Tam::IndependentFramePositions(static_cast<std::uint64_t>(frames)));
    p->boards = Fit::Boards(new Tam::RelativFixBoardsWithOverlapPositioner(geometry, {}));
    p->boards->setRefID(1);
    Fit init(p->cams, p->system, p->boards, p->capture.observations, false);
    p->start = init.getInitialParameters();
    p->fit = std::make_unique<Fit>(p->cams, p->system, p->boards, p->capture.observations, false);
    return *p;
}

template <class Run>
void measure(benchmark::State& state, Run run)
{
    const Problem& p = problem(static_cast<int>(state.range(0)));
    double sum = 0, peak = 0, added = 0;
    for (auto _ : state) {
        Eigen::VectorXd x = p.start;
        resetPeak();
        const double before = residentMB("VmRSS:");
        sum = run(p, x);
        peak = residentMB("VmHWM:");
        added = peak - before;
    }
    Eigen::VectorXd r;
    (*p.fit)(p.start, r);
    state.counters["residuals"] = static_cast<double>(p.fit->values());
    state.counters["parameters"] = static_cast<double>(p.fit->inputs());
    state.counters["rms_before"] = std::sqrt(r.squaredNorm() / (p.fit->values() / 2));
    state.counters["rms_after"] = std::sqrt(sum / (p.fit->values() / 2));
    state.counters["peak_MB"] = peak;
    state.counters["added_MB"] = added;
}

void Ours(benchmark::State& state)
{
    int evaluations = 0;
    measure(state, [&evaluations](const Problem& p, Eigen::VectorXd& x) {
        const LeastSquares::Summary s = calibration_fit::minimise(*p.fit, x);
        evaluations = s.evaluations;
        return 2.0 * s.finalCost;
    });
    state.counters["evaluations"] = evaluations;
}

#ifdef KYR_HAVE_CERES
void Ceres(benchmark::State& state)
{
    measure(state, [](const Problem& p, Eigen::VectorXd& x) { return fit_ceres::solve(*p.fit, p.cams, p.boards, x).sum; });
}
#endif

// The forward-difference solve with the settings the calculator was given.
void DenseForwardDifference(benchmark::State& state)
{
    int evaluations = 0;
    measure(state, [&evaluations](const Problem& p, Eigen::VectorXd& x) {
        Eigen::NumericalDiff<Fit, Eigen::Forward> numeric(*p.fit, 1e-7);
        Eigen::LevenbergMarquardt<Eigen::NumericalDiff<Fit, Eigen::Forward>> lm(numeric);
        lm.parameters.factor = 100;
        lm.parameters.maxfev = 20000;
        lm.parameters.ftol = std::sqrt(std::numeric_limits<double>::epsilon());
        lm.parameters.xtol = 1e-8;
        lm.parameters.gtol = 0;
        lm.parameters.epsfcn = 0;
        lm.minimize(x);
        evaluations = static_cast<int>(lm.nfev);
        Eigen::VectorXd r;
        (*p.fit)(x, r);
        return r.squaredNorm();
    });
    state.counters["evaluations"] = evaluations;
}

} // namespace

BENCHMARK(Ours)->Arg(20)->Arg(60)->Arg(120)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
#ifdef KYR_HAVE_CERES
BENCHMARK(Ceres)->Arg(20)->Arg(60)->Arg(120)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
#endif
BENCHMARK(DenseForwardDifference)->Arg(20)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
