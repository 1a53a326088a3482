// Every calibration token through the host's command system with the plug-in
// loaded, on the simulated scanner replaying captures of the calibration
// world: every token starts its calibration or set-up loop and ends with the
// loop's result message.
#include "tests/support/PluginFixture.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/CalibrationFolders.h"
#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"
#include "src/Base/ServiceSlot.h"
#include "src/Base/VgCalibrationFileBase.h"
#include "src/Calibration/VgCalibration.h"
#include "src/LiveLoop/CalibrationPlateQuery.h"
#include "sim/calibration/Captures.h"
#include "sim/calibration/Perturbation.h"
#include "tests/src/Devices/HostLogText.h"

#include "KyrDevice/VgCaptureDevice.h"
#include "TamLib/DelayedAppInterfaceOperations.h"
#include "TamLib/MainThreadIdContainer.h"
#include "TamLib/SyncMessageBox.h"
#include "TamLib/UIDispatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

// The plate the in-field calibration and the white balance ask for.
class FilePlate final : public CalibrationPlateQuery {
public:
    std::optional<String> ask() const override { return file; }
    std::optional<String> file;
};

class CalibrationTokens : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = PluginTest::isolateSettings(::testing::UnitTest::GetInstance()->current_test_info()->name());
        Tam::MainThreadIdContainer::setMainThreadID(std::this_thread::get_id());
        run = std::make_unique<PluginTest::PluginRun>();
        ASSERT_EQ(run->initResult(), 1);
        options = PluginServices::opts();
        set<bool>(L"DonotShowCalibManualDialog", true);
        Tam::setMessageBoxPresenter([this](const String& text, unsigned, bool decide) {
            std::lock_guard lock(mutex);
            boxes.push_back(text.stringAnsi());
            return decide ? Tam::MessageBoxAnswer::No : Tam::MessageBoxAnswer::Ok;
        });
        previousPlate = ServiceSlot<CalibrationPlateQuery>::get();
        ServiceSlot<CalibrationPlateQuery>::install(&plate);
    }
    void TearDown() override
    {
        EXPECT_TRUE(CalibrationRunGuard::waitUntilFree(std::chrono::minutes(5)));
        ServiceSlot<CalibrationPlateQuery>::install(previousPlate);
        setCalibrationHooks({});
        Tam::setMessageBoxPresenter({});
        VgCaptureDevice::setCalibrationFolder(String(L""));
        run.reset();
    }

    template <class T>
    void set(const wchar_t* name, T value)
    {
        setOptionByName<T>(*options, String(name), value);
    }
    // The capture's recording as the calibration commands' input, its folder
    // as the replay's calibration folder.
    void replay(const sim::CaptureFiles& files)
    {
        VgCaptureDevice::setCalibrationFolder(String(files.folder.wstring()));
        set<String>(L"CameraCalibrationFile", String(files.recording.wstring()));
        set<String>(L"TestloopFile", String(files.recording.wstring()));
    }
    // Runs the token on the user-interface thread, serving its queue until
    // the calibration it started has ended; the boxes it showed.
    std::vector<std::string> runToken(const wchar_t* token)
    {
        {
            std::lock_guard lock(mutex);
            boxes.clear();
        }
        Tam::Models::clearLog();
        const auto start = std::chrono::steady_clock::now();
        Tam::StateContext context;
        EXPECT_EQ(Tam::UIDispatcher::execute(String(token), context), Tam::CommandResult::Done);
        auto& queue = Tam::DelayedAppInterfaceOperations::instance();
        do {
            queue.waitForWork(std::chrono::milliseconds(5));
            queue.processPending();
        } while (CalibrationRunGuard::held());
        std::printf("%s: result %d after %.1f s\n", String(token).stringAnsi().c_str(), lastCalibrationResult(),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        std::lock_guard lock(mutex);
        return boxes;
    }

    fs::path dir;
    std::unique_ptr<PluginTest::PluginRun> run;
    SmartPtr<Options> options;
    FilePlate plate;
    const CalibrationPlateQuery* previousPlate = nullptr;
    std::mutex mutex;
    std::vector<std::string> boxes;
};

TEST_F(CalibrationTokens, FactoryCameraTokenCalibratesTheScannerAndSaysSo)
{
    // Twelve board views of the scanner's perturbed rig ("factoryStart").
    sim::SingleBoardPlan plan;
    plan.views = 12;
    plan.settings.seed = 2;
    plan.settings.perturbations = sim::perturbationPreset("factoryStart");
    plan.board.radius = 0.01;
    const sim::CaptureFiles files = sim::writeSingleBoardCapture(plan, dir / "single-board");
    // The board file where the run's configuration names it.
    SmartPtr<VgCalibrationFileBase> names(new VgCalibrationFileBase());
    EXPECT_EQ(names->init(String(plan.settings.ident().c_str()), KyrStartup::calibrationFolders().configFile, true), 0);
    String board;
    names->getCalibParamsYml(board);
    fs::create_directories(fs::path(board.wstr()).parent_path());
    fs::copy_file(files.folder / "calibParams.yml", fs::path(board.wstr()), fs::copy_options::overwrite_existing);
    replay(files);
    set<int>(L"NumCalibrationImages", 10);
    const std::string ident = plan.settings.ident();

    // The multi-board run (the type "CalType_1") finds none of its boards in a single-board capture.
    set<String>(L"FactoryCalTypeForced", String(L"CalType_1"));
    const auto multi = runToken(L"Kyr:CalibrateMode0");
    ASSERT_FALSE(multi.empty());
    EXPECT_EQ(multi.back(), "Calibration failed.");
    EXPECT_EQ(hostLogText().find("is not available yet"), std::string::npos) << hostLogText();

    // The single-board run, replayed by the capture's own threaded device.
    set<String>(L"FactoryCalTypeForced", String(L"CalType_0"));
    const auto single = runToken(L"Kyr:CalibrateMode0");
    EXPECT_EQ(lastCalibrationResult(), 1);
    ASSERT_FALSE(single.empty());
    EXPECT_EQ(single.back(), "The calibration was successful and will be used for your device '" + ident + "'.");
}

TEST_F(CalibrationTokens, ProjectorTokensCalibrateAndRecalibrateTheBeams)
{
    sim::ProjectorPlan plan;
    plan.settings.perturbations = {sim::parsePerturbation("patternShift=0.8,-0.6")};
    const sim::CaptureFiles files = sim::writeProjectorCapture(plan, dir / "projector");
    // The run's inputs: the board and the DOE design in the calibration data's input folder.
    const fs::path input = fs::path(KyrStartup::calibrationFolders().defaultRoot.stringAnsi()) / "10 input";
    fs::create_directories(input);
    fs::copy_file(files.boardFiles.front(), input / "calibParams.yml", fs::copy_options::overwrite_existing);
    for (const fs::path& f : files.otherFiles)
        if (f.filename() == "doe.yml") fs::copy_file(f, input / "doe.yml", fs::copy_options::overwrite_existing);
    replay(files);
    const std::string ident = plan.settings.ident();

    const auto calibration = runToken(L"Kyr:CalibrateMode1");
    ASSERT_FALSE(calibration.empty());
    const int patternResult = lastCalibrationResult();
    // The reduced pattern of the small capture runs out before the last step.
    EXPECT_EQ(patternResult, 2);
    EXPECT_EQ(calibration.back(), "The calibration process of device '" + ident + "' has been stopped.");

    // The recalibration opens the live scanner; here the scanner replays the capture.
    CalibrationHooks hooks;
    hooks.openDevice = [&files](VgVideoCapture& capture, int) {
        return capture.open(String(files.recording.wstring()));
    };
    setCalibrationHooks(hooks);
    const auto recalibration = runToken(L"Kyr:CalibrateMode3");
    EXPECT_EQ(lastCalibrationResult(), 7);
    ASSERT_FALSE(recalibration.empty());
    EXPECT_EQ(recalibration.back(), "End of capture file '" + ident + "' reached.");
}

TEST_F(CalibrationTokens, TheOtherTokensRunTheirLoopsToTheirResultMessages)
{
    sim::ProjectorPlan plan;
    plan.brightFrames = 2;
    plan.allFrames = 2;
    const sim::CaptureFiles files = sim::writeProjectorCapture(plan, dir / "frames");
    replay(files);
    plate.file = String((dir / "00000042.cpd").wstring());
    std::ofstream(dir / "00000042.cpd") << "board";
    const std::string ident = plan.settings.ident();
    struct Row {
        const wchar_t* token;
        int result;           // the loop's result on the four projector frames
        std::string message;  // the last box shown; empty: none
    };
    const Row rows[] = {
        // type 2: the plate file is no in-field board description
        {L"Kyr:CalibrateMode2", 10, "Calibration failed."},
        // 999: the device test loop plays the frames to the end
        {L"Kyr:CalibrateMode4", 7, "End of capture file '" + ident + "' reached."},
        {L"KyrCmd:FocusAdjustmentView", 7, "End of capture file '" + ident + "' reached."},
        // 10: the same plate file; the white balance shows no result box of its own
        {L"Kyr:WhiteBalanceHardware", 10, ""},
        // 999 with "ScanForDoubleModes": the double-mode loop needs the live sensors
        {L"KyrCmd:DblModeTest", 7, "End of capture file '" + ident + "' reached."},
        {L"KyrCmd:DblModeTestKeepPower", 7, "End of capture file '" + ident + "' reached."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(String(r.token).stringAnsi());
        const auto shown = runToken(r.token);
        EXPECT_EQ(hostLogText().find("is not available yet"), std::string::npos) << hostLogText();
        EXPECT_EQ(lastCalibrationResult(), r.result);
        if (r.message.empty()) {
            EXPECT_TRUE(shown.empty());
            continue;
        }
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back(), r.message);
    }
}

} // namespace
