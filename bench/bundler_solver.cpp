// The bundle solver against Ceres on the same synthetic problems: dense Schur
// at local sizes, sparse Schur at sequence sizes, with thread scaling.
// The shared-target rows add four targets that every frame sees, as the ring
// markers of a scan are seen all along its path: the reduced camera system is
// then full, and its factorisation sets the time of an iteration
// (s_per_iteration; a few iterations only, the row is about their cost).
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

// Seconds of the run per solver iteration (the inverse of a rate over the run's time).
benchmark::Counter perIteration(double iterations)
{
    return benchmark::Counter(iterations, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
constexpr int SharedTargets = 4;
constexpr int SharedIterations = 3;

// The sequence-size problem with targets that every frame sees.
kyrtest::SyntheticOptions sharedProblem(int frames, int targets)
{
    kyrtest::SyntheticOptions o = problem(frames, targets, 12);
    o.sharedTargets = SharedTargets;
    return o;
}

template <typename Equations, typename Solver>
void runOurs(benchmark::State& state, const kyrtest::SyntheticOptions& o, int maxIterations)
{
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism, state.range(2));
    const kyrtest::SyntheticBundle base(o);
    double info[10] = {};
    for (auto _ : state) {
        state.PauseTiming();
        kyrtest::SyntheticBundle b = base;
        auto tables = b.template tables<Equations>();
        Variables v = b.variables();
        Solver lm;
        lm.maxIterations = maxIterations;
        state.ResumeTiming();
        lm.calcStructure(tables.first.get(), tables.second.get(), &v, info);
    }
    state.counters["cost"] = info[InfoFinalError];
    state.counters["iterations"] = info[InfoIterations];
    state.counters["code"] = info[InfoStopCode];
    state.counters["startCost"] = info[InfoInitialError];
    state.counters["observations"] = static_cast<double>(base.observations.size());
    if (info[InfoIterations] > 0)
        state.counters["s_per_iteration"] = perIteration(info[InfoIterations]);
}

void BM_DenseSolver(benchmark::State& state)
{
    runOurs<DenseEquations, DenseLevenbergMarquardt>(state, problem(state.range(0), state.range(1), 20),
                                                     MaxIterations);
}

void BM_SparseSolver(benchmark::State& state)
{
    runOurs<SparseEquations, SparseLevenbergMarquardt>(state, problem(state.range(0), state.range(1), 12),
                                                       MaxIterations);
}

void BM_SparseSolverSharedTargets(benchmark::State& state)
{
    runOurs<SparseEquations, SparseLevenbergMarquardt>(state, sharedProblem(state.range(0), state.range(1)),
                                                       SharedIterations);
}

#ifdef KYR_HAVE_CERES
void runCeres(benchmark::State& state, const kyrtest::SyntheticOptions& o, bool sparse, int maxIterations)
{
    const kyrtest::SyntheticBundle base(o);
    double cost = 0.0;
    ceres::Solver::Summary summary;
    for (auto _ : state) {
        state.PauseTiming();
        kyrtest::SyntheticBundle b = base;
        state.ResumeTiming();
        cost = kyrtest::solveWithCeres(b, sparse, static_cast<int>(state.range(2)), maxIterations, &summary);
    }
    state.counters["cost"] = cost;
    // Ceres counts its start as iteration 0.
    const double iterations = static_cast<double>(summary.iterations.size()) - 1.0;
    state.counters["iterations"] = iterations;
    if (iterations > 0)
        state.counters["s_per_iteration"] = perIteration(iterations);
}

void BM_CeresDenseSchur(benchmark::State& state)
{
    runCeres(state, problem(state.range(0), state.range(1), 20), false, MaxIterations);
}

void BM_CeresSparseSchur(benchmark::State& state)
{
    runCeres(state, problem(state.range(0), state.range(1), 12), true, MaxIterations);
}

// The same problems as ours, with Ceres' sparse Schur (a supernodal sparse
// Cholesky of the reduced system) and its dense Schur (a dense Cholesky).
void BM_CeresSparseSchurSharedTargets(benchmark::State& state)
{
    runCeres(state, sharedProblem(state.range(0), state.range(1)), true, SharedIterations);
}

void BM_CeresDenseSchurSharedTargets(benchmark::State& state)
{
    runCeres(state, sharedProblem(state.range(0), state.range(1)), false, SharedIterations);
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

// The registration's sizes at 1,000 and 3,000 frames of a scan (360 and 1,080
// bundle frames), on one thread and on 8.
void sharedSizes(benchmark::internal::Benchmark* b)
{
    for (const auto& [f, t] : {std::pair{360, 6000}, {1080, 18000}}) {
        for (const int threads : {1, 8}) {
            b->Args({f, t, threads});
        }
    }
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
}

} // namespace

BENCHMARK(BM_DenseSolver)->Apply(localSizes);
BENCHMARK(BM_SparseSolver)->Apply(sequenceSizes);
BENCHMARK(BM_SparseSolverSharedTargets)->Apply(sharedSizes);
#ifdef KYR_HAVE_CERES
BENCHMARK(BM_CeresDenseSchur)->Apply(localSizes);
BENCHMARK(BM_CeresSparseSchur)->Apply(sequenceSizes);
BENCHMARK(BM_CeresSparseSchurSharedTargets)->Apply(sharedSizes);
BENCHMARK(BM_CeresDenseSchurSharedTargets)->Apply(sharedSizes);
#endif
