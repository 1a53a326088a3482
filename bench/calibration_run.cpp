// The single-camera calibration run over 16 views of the calibration world's
// circle-grid board (4 x 11 at 0.02 m plus 4 additional circles, infrared
// camera 20, 1280 x 1024, detections at 0.02 px noise): wall time of
// runCalibration with the residual tables on and off, split by stage
// (estimation, correspondences, OpenCV's calibration, table fit, residual
// images; seconds per run as counters), beside OpenCV's cv::calibrateCamera
// alone on the run's final point lists (one call, and the two passes of
// four calls each that the run makes outside table mode); and the three
// cameras one after another against all three at once through the
// project's parallel loops.
#include <benchmark/benchmark.h>

#include <opencv2/calib3d.hpp>

#include "src/Base/ParallelLoop.h"
#include "src/Base/PluginOption.h"
#include "tests/src/Calibration/CalibrationRunWorld.h"
#include "tests/support/OptionsOnly.h"

#include <filesystem>
#include <stdexcept>

namespace {

using namespace calrun_test;

struct Fixture {
    tracking_test::OptionsOnly options;
    std::vector<Calibration> filled; // colour, infrared 20, infrared 21
    std::vector<std::vector<cv::Point3f>> object;
    std::vector<std::vector<cv::Point2f>> image;

    Fixture()
    {
        const sim::RigTruth truth = sim::makeRigTruth();
        const BoardLayout board = runBoard();
        // The options' own temporary home, removed with them.
        const std::filesystem::path home = ::getenv("HOME");
        std::filesystem::create_directories(home);
        const std::filesystem::path file = home / "bench_calibration_run_board.yml";
        sim::writeBoardFile(file.string(), board);
        const std::vector<Pose> poses = runPoses(truth, board, 16);
        const Camera cameras[3] = {truth.rig.color, truth.rig.ir0, truth.rig.ir1};
        filled.resize(3);
        for (int k = 0; k < 3; ++k) {
            if (!filled[k].initFromFile(file.string().c_str()))
                throw std::runtime_error("board file not read");
            fillViews(filled[k], cameras[k], board, poses, 0.02, 90 + k);
        }
        std::filesystem::remove(file);
        Calibration done = filled[1];
        setPluginOptionValue<bool>(L"TableBasedCalibration", false);
        Vek_1_1::String q, b;
        (void)done.runCalibration(q, b, nullptr, 0);  // the views are what the rows use
        observationLists(done, object, image);
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_RunCalibration(benchmark::State& state)
{
    Fixture& f = fixture();
    const bool tables = state.range(0) != 0;
    setPluginOptionValue<bool>(L"TableBasedCalibration", tables);
    Calibration::RunTimes sum;
    std::size_t passes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Calibration c = f.filled[1];
        state.ResumeTiming();
        Vek_1_1::String q, b;
        benchmark::DoNotOptimize(c.runCalibration(q, b, nullptr, 0));
        const Calibration::RunTimes& t = c.runTimes();
        sum.estimation += t.estimation;
        sum.correspondences += t.correspondences;
        sum.calibrate += t.calibrate;
        sum.tableFit += t.tableFit;
        sum.residualImages += t.residualImages;
        passes += tables ? c.tableCorrections().size() : 2;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["estimation_s"] = sum.estimation / n;
    state.counters["correspondences_s"] = sum.correspondences / n;
    state.counters["calibrateCamera_s"] = sum.calibrate / n;
    state.counters["tableFit_s"] = sum.tableFit / n;
    state.counters["residualImages_s"] = sum.residualImages / n;
    state.counters["passes"] = static_cast<double>(passes) / n;
    state.SetLabel(tables ? "tables on" : "tables off");
}
BENCHMARK(BM_RunCalibration)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// OpenCV alone on the same 16 views: one calibration with the run's flags.
void BM_OpenCvCalibrateCamera(benchmark::State& state)
{
    Fixture& f = fixture();
    const int calls = static_cast<int>(state.range(0));
    const cv::TermCriteria criteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 30, DBL_EPSILON);
    for (auto _ : state)
        for (int i = 0; i < calls; ++i) {
            cv::Mat K, D;
            std::vector<cv::Mat> rvecs, tvecs;
            benchmark::DoNotOptimize(cv::calibrateCamera(f.object, f.image, {1280, 1024}, K, D, rvecs, tvecs, 0, criteria));
        }
    state.SetLabel(std::to_string(calls) + " calls");
}
BENCHMARK(BM_OpenCvCalibrateCamera)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The three cameras in table mode: 0 one after another, 1 all at once.
void BM_ThreeCameras(benchmark::State& state)
{
    Fixture& f = fixture();
    setPluginOptionValue<bool>(L"TableBasedCalibration", true);
    const bool parallel = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Calibration> c = f.filled;
        state.ResumeTiming();
        const auto one = [&](std::size_t k) {
            Vek_1_1::String q, b;
            benchmark::DoNotOptimize(c[k].runCalibration(q, b, nullptr, 0));
        };
        if (parallel)
            Kyr::Tools::forEachIndex(3, one, 1);
        else
            for (std::size_t k = 0; k < 3; ++k)
                one(k);
    }
    state.SetLabel(parallel ? "three at once" : "one after another");
}
BENCHMARK(BM_ThreeCameras)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace
