// The bundle solver against Ceres on the same synthetic problems: dense Schur
// at local sizes, sparse Schur at sequence sizes, with thread scaling.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include "src/Bundler/LevenbergMarquardt.h"
#include "tests/src/Bundler/CeresReference.h"
#include "tests/src/Bundler/SyntheticBundle.h"

using namespace Tamv6m2p4i30t0;

namespace {

kyrtest::SyntheticOptions problem(int frames, int targets, double track)
{
    kyrtest::SyntheticOptions o;
    o.frames = frames;
    o.fixedFrames = 2;
    o.targets = targets;
    o.track = track;
    o.fraction3d = 0.3;
    o.seed = 17;
    return o;
}

constexpr int MaxIterations = 50;

template <typename Equations, typename Solver>
void runOurs(benchmark::State& state, bool sparse)
{
    const kyrtest::SyntheticOptions o =
        sparse ? problem(state.range(0), state.range(1), 12) : problem(state.range(0), state.range(1), 20);
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism, state.range(2));
    const kyrtest::SyntheticBundle base(o);
    double info[10] = {};
    for (auto _ : state) {
        state.PauseTiming();
        kyrtest::SyntheticBundle b = base;
        auto tables = b.template tables<Equations>();
        Variables v = b.variables();
        Solver lm;
        lm.maxIterations = MaxIterations;
        state.ResumeTiming();
        lm.calcStructure(tables.first.get(), tables.second.get(), &v, info);
    }
    state.counters["cost"] = info[InfoFinalError];
    state.counters["iterations"] = info[InfoIterations];
    state.counters["code"] = info[InfoStopCode];
    state.counters["startCost"] = info[InfoInitialError];
    state.counters["observations"] = static_cast<double>(base.observations.size());
}

void BM_DenseSolver(benchmark::State& state)
{
    runOurs<DenseEquations, DenseLevenbergMarquardt>(state, false);
}

void BM_SparseSolver(benchmark::State& state)
{
    runOurs<SparseEquations, SparseLevenbergMarquardt>(state, true);
}

#ifdef KYR_HAVE_CERES
void runCeres(benchmark::State& state, bool sparse)
{
    const kyrtest::SyntheticOptions o =
        sparse ? problem(state.range(0), state.range(1), 12) : problem(state.range(0), state.range(1), 20);
    const kyrtest::SyntheticBundle base(o);
    double cost = 0.0;
    ceres::Solver::Summary summary;
    for (auto _ : state) {
        state.PauseTiming();
        kyrtest::SyntheticBundle b = base;
        state.ResumeTiming();
        cost = kyrtest::solveWithCeres(b, sparse, static_cast<int>(state.range(2)), MaxIterations, &summary);
    }
    state.counters["cost"] = cost;
    state.counters["iterations"] = static_cast<double>(summary.iterations.size());
}

void BM_CeresDenseSchur(benchmark::State& state)
{
    runCeres(state, false);
}

void BM_CeresSparseSchur(benchmark::State& state)
{
    runCeres(state, true);
}
#endif

void localSizes(benchmark::internal::Benchmark* b)
{
    for (const auto& [f, t] : {std::pair{10, 300}, {30, 800}, {65, 1500}}) {
        for (const int threads : {1, 4, 8, 15}) {
            b->Args({f, t, threads});
        }
    }
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void sequenceSizes(benchmark::internal::Benchmark* b)
{
    for (const int threads : {1, 8, 15}) {
        b->Args({500, 10000, threads});
    }
    b->Args({1500, 30000, 15});
    b->Args({2500, 60000, 15});
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
}

} // namespace

BENCHMARK(BM_DenseSolver)->Apply(localSizes);
BENCHMARK(BM_SparseSolver)->Apply(sequenceSizes);
#ifdef KYR_HAVE_CERES
BENCHMARK(BM_CeresDenseSchur)->Apply(localSizes);
BENCHMARK(BM_CeresSparseSchur)->Apply(sequenceSizes);
#endif
