// The in-field x shift pass (13 trial shifts, each a frame-wise optimisation
// of the capture's frames) on the simulated in-field capture (10 frames at
// 0.25 to 0.43 m, about 3000 dots each), against the thread count: our
// parallel loop over the trials (the project's loops on TBB, results filed
// in shift order) beside an OpenMP static loop over the same 13 frame-wise
// runs, the form the trial loop takes in OpenMP. Both run the optimiser's
// own frame loop on the same task pool under the same thread limit.
// Counters: frames, dots, and the pass's shift (mm) and rotation (mrad).
#include "src/Infield/InfieldCorrespondences.h"
#include "src/Infield/InfieldOptimizationPasses.h"

#include "tests/support/InfieldFieldCapture.h"
#include "tests/support/ScratchFolder.h"

#include <benchmark/benchmark.h>
#include <omp.h>
#include <tbb/global_control.h>

namespace {

using Passes = InfieldOptimizationPasses;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

const infield_test::FieldCapture& capture()
{
    static const infield_test::FieldCapture c = [] {
        scratch_test::ScratchFolder scratch("benchshiftsweep");
        sim::InfieldPlan plan = sim::InfieldPlan::full();
        plan.transitFrames = 0;
        plan.steadyFrames = 1;
        plan.blurredFrames = 0;
        return infield_test::makeFieldCapture(plan, scratch.path(), 0.05, {"steady"});
    }();
    return c;
}

void countersOf(benchmark::State& state, const Vek_1_1::SVec2d<double>& result)
{
    std::size_t dots = 0;
    for (const auto& [key, f] : capture().record.frames) dots += f.dots0.size();
    state.counters["frames"] = static_cast<double>(capture().record.frames.size());
    state.counters["dots"] = static_cast<double>(dots);
    state.counters["shift_mm"] = 1e3 * result.x;
    state.counters["rotation_mrad"] = 1e3 * result.y;
}

void BM_ShiftSweep(benchmark::State& state)
{
    const auto& c = capture();
    const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(state.range(0)));
    Vek_1_1::SVec2d<double> result;
    for (auto _ : state) {
        SmartPtr<Tam::AttrContainer> out(new Tam::AttrContainer());
        out->init();
        result = Passes::doTransShiftOptimization(c.device, c.record, String(L""), String(L"bench"), out, true);
    }
    countersOf(state, result);
}

// The 13 frame-wise runs of the sweep alone, in an OpenMP static loop.
void BM_OpenMPTrialLoop(benchmark::State& state)
{
    const auto& c = capture();
    const int threads = static_cast<int>(state.range(0));
    const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));
    std::size_t records = 0;
    for (auto _ : state) {
        std::vector<SmartPtr<Tam::ArrayContainer>> trials(Passes::kShiftCount);
#pragma omp parallel for schedule(static) num_threads(threads)
        for (int i = 0; i < Passes::kShiftCount; ++i) {
            std::vector<int> scratch;
            trials[static_cast<std::size_t>(i)] = Passes::doFrameWiseOptimization(
                getCorrectedCalibration(c.device, 0.0, 0.0, Passes::trialShift(i), 0.0), c.record, String(L""),
                String(L"bench"), scratch);
        }
        records = 0;
        for (const auto& t : trials) records += t->fields().size();
    }
    state.counters["records"] = static_cast<double>(records);
}

} // namespace

BENCHMARK(BM_ShiftSweep)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(13)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenMPTrialLoop)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(13)->Unit(benchmark::kMillisecond)->UseRealTime();
