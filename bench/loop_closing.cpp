// Wall time of one loop-closing pass over a finished recording of the
// simulated scanning path with injected drift (LoopWorld.h), split by stage:
// selection, images, overlap search, matching, global adjustment and the
// re-registration of the left-out frames. Arguments: frames of the loop
// (every frame kept, a key frame with its image every 8th). Counters in
// seconds (and milliseconds per frame, flat when the pass is linear); the
// end-to-start error before and after in millimetres.
// Building the world (rendering) is outside the measurement.
#include <benchmark/benchmark.h>

#include "src/Base/ProgressChannel.h"
#include "src/Tracking/CoarseRegistration.h"
#include "tests/support/LoopWorld.h"
#include "tests/support/OptionsOnly.h"

#include <chrono>
#include <memory>

namespace {

using namespace tracking_test;

void BM_LoopClosingPass(benchmark::State& state)
{
    const OptionsOnly services;
    setProgressStatus(0);
    LoopConfig c;
    c.loopFrames = static_cast<int>(state.range(0));
    c.pathStep = 1;
    c.keyEvery = 8;
    c.window = 12;
    c.targetsPerFrame = 12;
    Kyr::CoarseRegistration::StageSeconds sum;
    double before = 0.0, after = 0.0, total = 0.0;
    int passes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto w = std::make_unique<LoopWorld>(c);
        before = w->endToStartError();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        Kyr::CoarseRegistration r;
        benchmark::DoNotOptimize(r.loopClosing(w->tw.sequence));
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        after = w->endToStartError();
        const auto& s = r.stageSeconds;
        sum.selection += s.selection;
        sum.images += s.images;
        sum.overlaps += s.overlaps;
        sum.matching += s.matching;
        sum.adjustment += s.adjustment;
        sum.reRegistration += s.reRegistration;
        ++passes;
        w.reset();
        state.ResumeTiming();
    }
    const double n = passes ? passes : 1;
    state.counters["pass_s"] = total / n;
    state.counters["ms_per_frame"] = 1e3 * total / n / static_cast<double>(c.loopFrames);
    state.counters["select_s"] = sum.selection / n;
    state.counters["images_s"] = sum.images / n;
    state.counters["overlaps_s"] = sum.overlaps / n;
    state.counters["matching_s"] = sum.matching / n;
    state.counters["adjust_s"] = sum.adjustment / n;
    state.counters["reregister_s"] = sum.reRegistration / n;
    state.counters["end_before_mm"] = before * 1e3;
    state.counters["end_after_mm"] = after * 1e3;
}

BENCHMARK(BM_LoopClosingPass)->Arg(300)->Arg(1000)->Arg(3000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
