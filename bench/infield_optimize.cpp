// The in-field camera fit, optimize(), at 1k, 10k and 50k dots with 1 and 8
// threads, beside Ceres's Levenberg-Marquardt (forward numeric differences,
// the same tolerances) minimising the identical residuals: the plane-based
// fit functor over the same fit data and modifier chain, as one residual
// block. Both evaluate the functor, whose frame loop runs on the project's
// parallel loops under the thread limit. Counters: the dots, the residual
// function's evaluations, and the fitted y and x rotations (mrad) with the
// injected 0.4 and -0.3.
#include "src/Infield/InFieldOptimization.h"
#include "src/Infield/InFieldOptimizationFit.h"

#include "src/DataStructures/DeclaredAttr.h"

#include "TamLib/ArrayContainer.h"
#include "tests/support/InfieldCapture.h"

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#ifdef KYR_HAVE_CERES
#include <ceres/ceres.h>
#endif

#include <map>

namespace {

using namespace infield_test;

struct Case {
    InFieldCalibrationDataAll record;
    VgCaptureCalibration start;
    int dots = 0;
};

const Case& caseOf(int dots)
{
    static std::map<int, Case> cases;
    auto& c = cases[dots];
    if (c.dots == 0) {
        auto p = plan(12, (dots + 11) / 12, 3);
        p.nearest = 0.7;  // far enough that the board takes the dots asked for
        const auto frames = sim::observeInfieldBoard(rigTruth(), p);
        c.record = captureRecord(frames);
        c.start = perturbed({"ySymmRotation=0.0004", "xSymmRotation=-0.0003"});
        for (const auto& f : frames) c.dots += static_cast<int>(f.dots.size());
    }
    return c;
}

void BM_InfieldOptimize(benchmark::State& state)
{
    const Case& c = caseOf(static_cast<int>(state.range(0)));
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(state.range(1)));
    long evaluations = 0;
    double y = 0, x = 0;
    for (auto _ : state) {
        InFieldOptimization o(c.start, c.record, Vek_1_1::String(), Vek_1_1::String(L"bench"), false, {}, false, true, true);
        benchmark::DoNotOptimize(o.optimize());
        evaluations = o.lastEvaluations();
        const auto* step = dynamic_cast<const InfieldCalibrationOptimizationStep*>(o.getLog()->steps()->fields()[0].container.get());
        y = Tam::DeclaredAttr::get<double>(*step, 1);
        x = Tam::DeclaredAttr::get<double>(*step, 3);
    }
    state.counters["dots"] = c.dots;
    state.counters["evaluations"] = static_cast<double>(evaluations);
    state.counters["y_mrad"] = 1e3 * y;
    state.counters["x_mrad"] = 1e3 * x;
}

#ifdef KYR_HAVE_CERES
struct Residuals {
    const InFieldOptimPlaneBasedFit* functor;
    mutable long evaluations = 0;
    bool operator()(double const* const* parameters, double* residuals) const
    {
        Eigen::VectorXd f(functor->values());
        (*functor)(Eigen::Map<const Eigen::VectorXd>(parameters[0], functor->inputs()), f);
        std::copy(f.data(), f.data() + f.size(), residuals);
        ++evaluations;
        return true;
    }
};

void BM_CeresSameResiduals(benchmark::State& state)
{
    const Case& c = caseOf(static_cast<int>(state.range(0)));
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(state.range(1)));
    long evaluations = 0;
    double params[2] = {0, 0};
    for (auto _ : state) {
        // The fit data and modifier chain optimize() builds, timed as well:
        // optimize() computes the fit data's rays inside its own timing.
        const InFieldOptimization o(c.start, c.record, Vek_1_1::String(), Vek_1_1::String(), false, {}, false, true, true);
        const InFieldOptimPlaneBasedFit functor(o.getNextFitData(), o.getConverters()[0], {});
        auto* residuals = new Residuals{&functor};
        auto* cost = new ceres::DynamicNumericDiffCostFunction<Residuals, ceres::FORWARD>(residuals, ceres::TAKE_OWNERSHIP);
        cost->AddParameterBlock(functor.inputs());
        cost->SetNumResiduals(functor.values());
        params[0] = params[1] = 0.0;
        ceres::Problem problem;
        problem.AddResidualBlock(cost, nullptr, params);
        ceres::Solver::Options options;
        options.trust_region_strategy_type = ceres::LEVENBERG_MARQUARDT;
        options.linear_solver_type = ceres::DENSE_QR;
        options.function_tolerance = 1e-12;
        options.parameter_tolerance = 1e-12;
        options.gradient_tolerance = 0.0;
        options.max_num_iterations = 400;
        options.num_threads = static_cast<int>(state.range(1));
        ceres::Solver::Summary summary;
        ceres::Solve(options, &problem, &summary);
        evaluations = residuals->evaluations;
    }
    state.counters["dots"] = c.dots;
    state.counters["evaluations"] = static_cast<double>(evaluations);
    state.counters["y_mrad"] = 1e3 * params[0];
    state.counters["x_mrad"] = 1e3 * params[1];
}
BENCHMARK(BM_CeresSameResiduals)->ArgsProduct({{1000, 10000, 50000}, {1, 8}})->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

} // namespace

BENCHMARK(BM_InfieldOptimize)->ArgsProduct({{1000, 10000, 50000}, {1, 8}})->Unit(benchmark::kMillisecond)->UseRealTime();
