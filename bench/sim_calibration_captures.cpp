// Seconds to make each capture of the calibration world (Captures.h), at its
// small default size and at the full size of a real run, into a temporary
// folder that is removed afterwards; the frame rate beside it. One board
// image rendered with and without supersampling gives the renderer's share.
// No public generator of calibration captures is among the project's
// dependencies to set beside it.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "sim/calibration/Captures.h"
#include "sim/calibration/PlanarRenderer.h"
#include "sim/calibration/PoseTools.h"

namespace {

using namespace sim;

std::filesystem::path scratchFolder(const std::string& name)
{
    return std::filesystem::temp_directory_path() / ("bench-simcal-" + std::to_string(::getpid()) + "-" + name);
}

void makeCapture(benchmark::State& state, const std::string& name, const std::function<CaptureFiles(const std::filesystem::path&)>& write)
{
    const std::filesystem::path folder = scratchFolder(name);
    int frames = 0;
    for (auto _ : state) {
        frames = write(folder).frames;
        state.PauseTiming();
        std::filesystem::remove_all(folder);
        state.ResumeTiming();
    }
    state.counters["frames"] = frames;
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames) * static_cast<double>(state.iterations()),
                                               benchmark::Counter::kIsRate);
}

template <class Plan>
void capture(benchmark::State& state, const char* name, CaptureFiles (*write)(const Plan&, const std::filesystem::path&))
{
    const Plan plan = state.range(0) ? Plan::full() : Plan();
    makeCapture(state, name, [&](const std::filesystem::path& folder) { return write(plan, folder); });
}

void BM_SingleBoard(benchmark::State& s) { capture<SingleBoardPlan>(s, "single", writeSingleBoardCapture); }
void BM_MultiBoard(benchmark::State& s) { capture<MultiBoardPlan>(s, "multi", writeMultiBoardCapture); }
void BM_Infield(benchmark::State& s) { capture<InfieldPlan>(s, "infield", writeInfieldCapture); }
void BM_Projector(benchmark::State& s) { capture<ProjectorPlan>(s, "projector", writeProjectorCapture); }
void BM_TestScene(benchmark::State& s) { capture<TestScenePlan>(s, "scene", writeTestSceneCapture); }
void BM_QualityRoom(benchmark::State& s) { capture<QualityRoomPlan>(s, "room", writeQualityRoomCapture); }

void BM_RigFiles(benchmark::State& state)
{
    makeCapture(state, "rig", [](const std::filesystem::path& folder) { return writeRigFiles(CaptureSettings{}, folder); });
}

// One infrared image of the A4 in-field board filling the view at 0.3 m.
void BM_BoardImage(benchmark::State& state)
{
    const RigTruth truth = makeRigTruth();
    const BoardLayout board = infieldBoard();
    const PlanarRenderer renderer(truth.rig.ir0, static_cast<int>(state.range(0)));
    const Pose pose{cv::Matx33d::eye(), {-0.12, -0.07, 0.3}};
    for (auto _ : state)
        benchmark::DoNotOptimize(renderer.render({{&board, pose}}, Pose{}).data);
}

// Argument 0: the default size; 1: the full size.
#define SIZES ArgName("full")->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime()
BENCHMARK(BM_SingleBoard)->SIZES;
BENCHMARK(BM_MultiBoard)->SIZES;
BENCHMARK(BM_Infield)->SIZES;
BENCHMARK(BM_Projector)->SIZES;
BENCHMARK(BM_TestScene)->SIZES;
BENCHMARK(BM_QualityRoom)->SIZES;
BENCHMARK(BM_RigFiles)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_BoardImage)->ArgName("samples")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
