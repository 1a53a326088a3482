// The single-board factory camera calibration: the whole run on a played-back
// capture of the calibration world (12 board poses, 10 views taken, each
// followed by its projector-on frame; set-up, capture with the board
// detection in all three cameras, the three single-camera calibrations, the
// pose check, the sequence, the extended bundle, the RMS check and saving),
// and its longest part, the three single-camera calibrations (16 views of
// detected circles each, residual tables on), one after another against all
// three at once on the project's parallel loops as the run does them; the
// speed-up is the ratio of the two rows' times.
#include <benchmark/benchmark.h>

#include "src/Base/AttrAccess.h"
#include "src/Base/CalibrationFolders.h"
#include "src/Base/PluginOption.h"
#include "src/Base/VgCalibrationFileBase.h"
#include "src/Devices/VgOrvandine.h"
#include "src/FactoryCalibration/SingleBoardCalibration.h"
#include "sim/calibration/Perturbation.h"
#include "tests/src/Calibration/CalibrationRunWorld.h"
#include "tests/support/OptionsOnly.h"

#include "TamLib/SyncMessageBox.h"

#include <filesystem>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;
using Vek_1_1::String;
using namespace calrun_test;

struct Options {
    tracking_test::OptionsOnly options;
    Options()
    {
        Tam::setMessageBoxPresenter([](const String&, unsigned, bool decide) {
            return decide ? Tam::MessageBoxAnswer::Yes : Tam::MessageBoxAnswer::Ok;
        });
    }
};

Options& options()
{
    static Options o;
    return o;
}

// A capture of 12 poses in the options' own temporary home, its board file where the run reads it.
const sim::CaptureFiles& capture()
{
    static const sim::CaptureFiles files = [] {
        options();
        const fs::path home = ::getenv("HOME");
        sim::SingleBoardPlan plan;
        plan.views = 12;
        plan.settings.seed = 2;
        plan.settings.perturbations = sim::perturbationPreset("factoryStart");
        plan.board.radius = 0.01;
        const sim::CaptureFiles f = sim::writeSingleBoardCapture(plan, home / "single-board");
        Vek_1_1::SmartPtr<VgCalibrationFileBase> names(new VgCalibrationFileBase());
        if (!names->init(String(plan.settings.ident().c_str()), KyrStartup::calibrationFolders().configFile, true))
            throw std::runtime_error("the calibration file names could not be set up");
        String board;
        names->getCalibParamsYml(board);
        fs::create_directories(fs::path(board.wstr()).parent_path());
        fs::copy_file(f.folder / "calibParams.yml", fs::path(board.wstr()), fs::copy_options::overwrite_existing);
        return f;
    }();
    return files;
}

void BM_SingleBoardRun(benchmark::State& state)
{
    const sim::CaptureFiles& files = capture();
    setPluginOptionValue<int>(L"NumCalibrationImages", 10);
    VgCaptureDevice::setCalibrationFolder(String(files.folder.c_str()));
    int result = 0;
    for (auto _ : state) {
        state.PauseTiming();
        VgOrvandine device;
        Vek_1_1::SmartPtr<Tam::AttrContainer> parameters(new Tam::AttrContainer());
        parameters->init();
        device.open(String(files.recording.c_str()), String(L""), parameters);
        setOptionByName<String>(*device.parameters(), String(L"FactoryCalType"), String(L"CalType_0"));
        Vek_1_1::SmartPtr<Tam::AttrContainer> output(new Tam::AttrContainer());
        output->init();
        state.ResumeTiming();
        result = device.calibrate(0, nullptr, output);
        state.PauseTiming();
        device.release();
        state.ResumeTiming();
    }
    state.counters["result"] = result;
    state.SetLabel("12 poses, 10 views");
}
BENCHMARK(BM_SingleBoardRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The three cameras' calibrations: 0 one after another, 1 all three at once.
void BM_CamerasOnTheirOwn(benchmark::State& state)
{
    options();
    static const sim::RigTruth truth = sim::makeRigTruth();
    static const BoardLayout board = runBoard();
    static const std::vector<Pose> poses = runPoses(truth, board, 16);
    const fs::path file = fs::path(::getenv("HOME")) / "bench_single_board_calibParams.yml";
    sim::writeBoardFile(file.string(), board);
    setPluginOptionValue<bool>(L"TableBasedCalibration", true);
    const bool parallel = state.range(0) != 0;
    const Camera cameras[3] = {truth.rig.color, truth.rig.ir0, truth.rig.ir1};
    std::vector<Calibration::CalibrationResultCode> results;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Calibration> calibrations(3);
        for (int k = 0; k < 3; ++k) {
            if (!calibrations[k].initFromFile(file.string().c_str())) state.SkipWithError("board file not read");
            fillViews(calibrations[k], cameras[k], board, poses, 0.02, 90 + k);
        }
        state.ResumeTiming();
        results = FactoryCalib::calibrateCamerasOnTheirOwn(calibrations, {}, parallel);
    }
    state.counters["cameraCode0"] = results.empty() ? 0 : static_cast<double>(results[0]);
    state.SetLabel(parallel ? "three at once" : "one after another");
}
BENCHMARK(BM_CamerasOnTheirOwn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
