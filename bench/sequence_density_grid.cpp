// Counting the scan points of a recording into the point density grid:
// 300 frames of 10^4 points each, one frame per update (points/s).
#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/Sequence.h"
#include "tests/src/DataStructures/SyntheticSequence.h"

#include <benchmark/benchmark.h>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;

namespace {

constexpr unsigned kFrames = 300;
constexpr unsigned kPoints = 10000;

// Builds the input once, before any timing: frame i gets index i + 1, a pose whose first value
// grows by 0.01 and last by 0.002 per frame (2.99 and 0.598 at i = 299), and its own points,
// loaded before the frame takes them.
SmartPtr<Sequence> recording()
{
    SmartPtr<Sequence> sequence(new Sequence());
    sequence->init();
    for (unsigned i = 0; i < kFrames; ++i) {
        SmartPtr<Frame> frame(new Frame());
        frame->init();
        frame->index(i + 1);
        frame->flags(PoseValid | DenseScan);
        frame->position(0.01 * i, 0.0, 0.0, 0.0, 0.0, 0.002 * i);
        SmartPtr<ScanDataInterf> points(new ScanDataInterf(kyrtest::scanPoints(i, kPoints)));
        points->load(-1);
        frame->setScanDataInterf(points);
        sequence->add(frame);
    }
    return sequence;
}

void BM_DensityGridUpdate(benchmark::State& state)
{
    const SmartPtr<Sequence> sequence = recording();
    Frames& frames = *sequence->frames();
    for (auto _ : state) {
        // Off the clock, every frame gets back the flags recording() gave it and the grid is
        // emptied under its lock, so each iteration counts the same 300 frames from zero.
        state.PauseTiming();
        for (unsigned i = 0; i < frames.size(); ++i) frames.get(i)->flags(PoseValid | DenseScan);
        sequence->aquirePointDensityGridLock();
        sequence->getPointDensityGrid().clear();
        sequence->releasePointDensityGridLock();
        state.ResumeTiming();
        for (unsigned i = 0; i < kFrames; ++i) sequence->updatePointDensityGrid();
    }
    state.SetItemsProcessed(state.iterations() * kFrames * kPoints);
    // Clearing happens at the start of an iteration, so the grid still holds the last one's cells
    // here.
    state.counters["cells"] = static_cast<double>(sequence->getPointDensityGrid().cellCount());
}
// Without UseRealTime the rate is taken over CPU time, not wall-clock time.
BENCHMARK(BM_DensityGridUpdate)->Unit(benchmark::kMillisecond);

} // namespace
