// Rendering speed of the simulated world at full size: a scanner frame (the
// colour camera's 1280x1024 image and both 1280x1024 infrared dot images),
// its parts, and the ground truth of a view, at 1, 4 and all threads, on the
// tracking scene along the standard path. No public renderer is among the
// project's dependencies to set beside it.
#include <benchmark/benchmark.h>

#include <thread>

#include <tbb/global_control.h>

#include "sim/scanner/ScanTrajectory.h"
#include "sim/scanner/WorldImageSource.h"
#include "sim/world/ColourRenderer.h"
#include "sim/world/GroundTruth.h"
#include "sim/world/IrRenderer.h"
#include "sim/world/TrackingScene.h"

namespace {

struct World {
    sim::Scene scene = sim::makeTrackingScene(1);
    sim::ScannerRig rig = sim::makeScannerRig();
    sim::IrRenderer ir{rig, sim::makeDotPattern()};
    sim::ColourRenderer colour{rig.color};
    KyrSim::ScanTrajectory path{};

    sim::Pose pose(int frame) const { return KyrSim::WorldImageSource::rigPose(path.pose(frame / 8.0)); }
};

const World& world()
{
    static const World w;
    return w;
}

void threadArgs(benchmark::internal::Benchmark* b)
{
    const int all = static_cast<int>(std::thread::hardware_concurrency());
    for (int t : {1, 4, all})
        if (t <= all)
            b->Arg(t);
}

// Frames per second over the timed iterations, each on the next frame of the path.
void reportRate(benchmark::State& state)
{
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Both infrared images of one frame, the beams cast once for the two.
void renderInfrared(const World& w, const sim::Pose& pose)
{
    const sim::IrExposure e;
    const auto beams = w.ir.castBeams(w.scene, pose, e.pattern);
    benchmark::DoNotOptimize(w.ir.render(20, w.scene, pose, e, beams).image.data);
    benchmark::DoNotOptimize(w.ir.render(21, w.scene, pose, e, beams).image.data);
}

void BM_ScannerFrame(benchmark::State& state)
{
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(state.range(0)));
    const World& w = world();
    int frame = 0;
    for (auto _ : state) {
        const sim::Pose pose = w.pose(frame++ % 600);
        renderInfrared(w, pose);
        benchmark::DoNotOptimize(sim::mosaicBayer(w.colour.render(w.scene, pose, {}).image).data);
    }
    reportRate(state);
}
BENCHMARK(BM_ScannerFrame)->Apply(threadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ColourImage(benchmark::State& state)
{
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(state.range(0)));
    const World& w = world();
    int frame = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(w.colour.render(w.scene, w.pose(frame++ % 600), {}).image.data);
    reportRate(state);
}
BENCHMARK(BM_ColourImage)->Apply(threadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InfraredPair(benchmark::State& state)
{
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(state.range(0)));
    const World& w = world();
    int frame = 0;
    for (auto _ : state)
        renderInfrared(w, w.pose(frame++ % 600));
    reportRate(state);
}
BENCHMARK(BM_InfraredPair)->Apply(threadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ViewTruthAndFlow(benchmark::State& state)
{
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(state.range(0)));
    const World& w = world();
    int frame = 0;
    for (auto _ : state) {
        const sim::ViewTruth truth = w.colour.truth(w.scene, w.pose(frame));
        benchmark::DoNotOptimize(sim::flowField(w.scene, w.colour.camera(), truth, w.pose(frame + 1)).data);
        frame = (frame + 1) % 600;
    }
    reportRate(state);
}
BENCHMARK(BM_ViewTruthAndFlow)->Apply(threadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
