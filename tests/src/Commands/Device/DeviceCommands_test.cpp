// The device commands on a simulated scanner that the plug-in's user-interface
// state detects and opens: the calibration-memory commands (their questions
// before an erase, the busy flag, the transfer progress, a failure's
// message), the flash cycle, the calibrate and white-balance toggles and the
// EEPROM viewer. A program of its own: the process is a running host
// application before the library's objects are built, so the user-interface
// state exists.
#include "tests/support/PluginFixture.h"

#include "src/Base/KyrException.h"
#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"
#include "src/Base/ProgressChannel.h"
#include "src/Base/ServiceSlot.h"
#include "src/Commands/DeviceCommands.h"
#include "src/Commands/RecordingCommands.h"
#include "src/Devices/UIState.h"
#include "src/Devices/VgOrvandine.h"
#include "src/Devices/VgOrvandineMemory.h"
#include "src/LiveLoop/CalibrationPlateQuery.h"
#include "src/Processing/KyrCmdTools.h"
#include "src/Views/EepromViewer.h"

#include "sim/scanner/SimUsb.h"
#include "sim/scanner/WorldImageSource.h"
#include "sim/world/DotPattern.h"
#include "sim/world/ScannerRig.h"

#include "KyrDevice/VgCaptureDevice.h"
#include "TamLib/DelayedAppInterfaceOperations.h"
#include "TamLib/DlgBase.h"
#include "TamLib/FunctorThread.h"
#include "TamLib/MainThreadIdContainer.h"
#include "TamLib/Models.h"
#include "TamLib/ProgressDisplay.h"
#include "TamLib/ScanDataRepository.h"
#include "TamLib/SyncMessageBox.h"
#include "TamLib/UIDispatcher.h"
#include "VekBase/TamClass.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {
int g_hostTag = 0;
// Runs before the library's static objects (this file is the program's only one).
const bool g_hostRunning = (Vek_1_1::Module::host().internalInit(&g_hostTag), true);
} // namespace

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

// The rings and button pictures the progress controls draw.
class RecordingDisplay : public Tam::ProgressDisplay {
public:
    int createOverlay(const Tam::OverlayWindowInfo&) override { return next++; }
    void destroyOverlay(int) override {}
    void showOverlay(int, bool) override {}
    void drawProgress(int, const Tam::ProgressPicture& picture) override
    {
        if (picture.kind == Tam::ProgressPicture::Kind::Ring && !picture.spinning) {
            std::lock_guard lock(mutex);
            rings.emplace_back(picture.current, picture.total);
        }
        if (onDraw) onDraw();
    }
    void setButtonPicture(int, const String& bitmap) override
    {
        std::lock_guard lock(mutex);
        buttons.push_back(bitmap.stringAnsi());
    }
    std::vector<std::pair<int, int>> takeRings()
    {
        std::lock_guard lock(mutex);
        return std::exchange(rings, {});
    }
    std::vector<std::string> takeButtons()
    {
        std::lock_guard lock(mutex);
        return std::exchange(buttons, {});
    }
    std::function<void()> onDraw;

private:
    int next = 1;
    std::mutex mutex;
    std::vector<std::pair<int, int>> rings;
    std::vector<std::string> buttons;
};

// The plate question of the in-field calibration and the white balance: counts, answers nothing.
class CountingPlate final : public CalibrationPlateQuery {
public:
    std::optional<String> ask() const override
    {
        ++asked;
        return std::nullopt;
    }
    mutable int asked = 0;
};

const wchar_t* const kManageTokens[] = {
    L"KyrCmd:CalibrationStoreUser",    L"KyrCmd:CalibrationRestoreUser",    L"KyrCmd:CalibrationDeleteUser",
    L"KyrCmd:CalibrationStoreFactory", L"KyrCmd:CalibrationRestoreFactory", L"KyrCmd:CalibrationDeleteFactory",
    L"KyrCmd:CalibrationFormat",
};

class DeviceCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = PluginTest::isolateSettings(::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir / "cal");
        VgCaptureDevice::setCalibrationFolder(String((dir / "cal").wstring()));
        Tam::MainThreadIdContainer::setMainThreadID(std::this_thread::get_id());
        run = std::make_unique<PluginTest::PluginRun>();
        ASSERT_EQ(run->initResult(), 1);
        options = PluginServices::opts();
        setOptionByName<bool>(*options, String(L"AskForCalibration"), false);
        Tam::ProgressDisplay::setCurrent(&display);
        display.onDraw = nullptr;
        Tam::setMessageBoxPresenter([this](const String& text, unsigned, bool decide) {
            std::lock_guard lock(boxMutex);
            boxes.push_back(text.stringAnsi());
            if (!decide) return Tam::MessageBoxAnswer::Ok;
            if (answers.empty()) return Tam::MessageBoxAnswer::Cancel;
            const int a = answers.front();
            answers.pop_front();
            return a;
        });
        previousPlate = ServiceSlot<CalibrationPlateQuery>::get();
        ServiceSlot<CalibrationPlateQuery>::install(&plate);

        const sim::ScannerRig rig = sim::makeScannerRig();
        KyrSim::ScannerConfig config;
        config.factoryCalibration =
            KyrSim::factoryCalibrationBytes(rig, sim::makeDotPattern(), config.model, config.serial);
        // Gains above 127 and no factory calibration time, as the viewer shows them.
        config.colourGains = {200, 0, 130};
        config.factoryCalibrationTime = 0;
        config.setPointTemperature = 31.5f;
        config.setPointScale = 1.00012f;
        scanner = std::make_shared<KyrSim::SimScanner>(config, std::make_shared<KyrSim::SteadyClock>());
        KyrSim::SimUsb::instance().plug(scanner);
        ui = KyrStartup::uiState();
        ASSERT_TRUE(ui);
        ASSERT_TRUE(serveUntil([this] { return ui->isCaptureOpened() && ui->isDeviceInState(300); }))
            << "the user-interface state opens the scanner";
    }

    void TearDown() override
    {
        Tam::DlgBase::closeOpenDialogs();
        KyrSim::SimUsb::instance().unplugAll();
        if (ui) {
            serveUntil([this] { return !ui->isCaptureOpened(); });
            serve();
            // The state outlives this run of the plug-in; its toolbar does not.
            ui->setToolbar({});
        }
        ServiceSlot<CalibrationPlateQuery>::install(previousPlate);
        Tam::setMessageBoxPresenter({});
        // The controls keep the display they were made on: gone with them before the display goes.
        removeProgressControls();
        serve();
        Tam::ProgressDisplay::setCurrent(nullptr);
        calibrationManagementBusy().store(false);
        setProgressStatus(0);
        run.reset();
        VgCaptureDevice::setCalibrationFolder(String(L""));
    }

    // Serves the user-interface queue until `done` holds; false after 60 s.
    bool serveUntil(const std::function<bool()>& done)
    {
        auto& queue = Tam::DelayedAppInterfaceOperations::instance();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            queue.waitForWork(std::chrono::milliseconds(5));
            queue.processPending();
        }
        return true;
    }

    // Runs what waits on the user-interface queue now.
    void serve()
    {
        auto& queue = Tam::DelayedAppInterfaceOperations::instance();
        while (queue.processPending() != 0) {
        }
    }

    int execute(const wchar_t* token)
    {
        Tam::StateContext context;
        return Tam::UIDispatcher::execute(String(token), context);
    }
    Tam::CommandStatus status(const wchar_t* token)
    {
        Tam::StateContext context;
        return Tam::UIDispatcher::getCommand(String(token))->evaluateStatus(context);
    }
    // Runs "KyrCmd:EepromViewer": the dialog its command made and shows (null: none).
    KyrEepromViewerDlg* showViewer()
    {
        EXPECT_EQ(execute(L"KyrCmd:EepromViewer"), Tam::CommandResult::Done);
        auto* command = dynamic_cast<KyrCmdEepromViewer*>(Tam::UIDispatcher::getCommand(L"KyrCmd:EepromViewer"));
        EXPECT_NE(command, nullptr);
        return command ? command->viewer() : nullptr;
    }
    VgOrvandine& device()
    {
        auto* d = dynamic_cast<VgOrvandine*>(DeviceCommands::openDevice());
        EXPECT_NE(d, nullptr);
        return *d;
    }
    // The entry's size in the device memory as read now (negative: no entry).
    int entrySize(const char* name) { return device().memory(true)->getEntrySize(name); }
    std::vector<std::string> takeBoxes()
    {
        std::lock_guard lock(boxMutex);
        return std::exchange(boxes, {});
    }
    void answer(std::vector<int> a)
    {
        std::lock_guard lock(boxMutex);
        answers.assign(a.begin(), a.end());
    }
    // The messages of the coded errors the root collected since the last call.
    std::vector<std::string> newErrors()
    {
        std::vector<std::string> out;
        for (const auto& e : Tam::Models::instance().theRoot(-1)->exceptions())
            if (auto* k = dynamic_cast<KyrException*>(e.get()); k && seenErrors.insert(k).second)
                out.push_back(String::format(L"0x%X ", k->code()).stringAnsi() + k->extractMessage().stringAnsi());
        return out;
    }

    std::filesystem::path dir;
    std::unique_ptr<PluginTest::PluginRun> run;
    SmartPtr<Options> options;
    SmartPtr<UIState> ui;
    std::shared_ptr<KyrSim::SimScanner> scanner;
    // One for the program: a control made in one test may still draw while the next starts.
    static inline RecordingDisplay display;
    CountingPlate plate;
    const CalibrationPlateQuery* previousPlate = nullptr;
    std::mutex boxMutex;
    std::vector<std::string> boxes;
    std::deque<int> answers;
    std::set<const KyrException*> seenErrors;
};

TEST_F(DeviceCommandsTest, EraseAsksFirstAndTheFactoryCalibrationOnlyGoesAfterASecondYes)
{
    constexpr int Yes = Tam::MessageBoxAnswer::Yes, No = Tam::MessageBoxAnswer::No;
    ASSERT_GT(entrySize("TARQCal"), 0);
    const String ident = device().getCaptureDeviceIdent();
    struct Step {
        const wchar_t* token;
        std::vector<int> answers;
        std::size_t questions;
        int userCal, factoryCal;  // the entries after the step: -1 none, 1 with data
    };
    const Step steps[] = {
        {L"KyrCmd:CalibrationStoreUser", {}, 0, 1, 1},           // no question before a write
        {L"KyrCmd:CalibrationDeleteUser", {No}, 1, 1, 1},
        {L"KyrCmd:CalibrationDeleteUser", {Yes}, 1, -1, 1},
        {L"KyrCmd:CalibrationDeleteFactory", {Yes, No}, 2, -1, 1},  // the second question guards it
        {L"KyrCmd:CalibrationDeleteFactory", {}, 1, -1, 1},         // Cancel (no one answers)
        {L"KyrCmd:CalibrationFormat", {Yes, No}, 2, -1, 1},
        {L"KyrCmd:CalibrationFormat", {No}, 1, -1, 1},
        {L"KyrCmd:CalibrationDeleteFactory", {Yes, Yes}, 2, -1, -1},
        {L"KyrCmd:CalibrationStoreFactory", {}, 0, -1, 1},
        {L"KyrCmd:CalibrationStoreUser", {}, 0, 1, 1},
        {L"KyrCmd:CalibrationFormat", {Yes, Yes}, 2, -1, -1},
    };
    auto sizeClass = [](int size) { return size > 0 ? 1 : -1; };
    for (const Step& s : steps) {
        SCOPED_TRACE(String(s.token).stringAnsi() + " after " + std::to_string(s.answers.size()) + " answers");
        answer(s.answers);
        EXPECT_EQ(execute(s.token), Tam::CommandResult::Done);
        const auto questions = takeBoxes();
        EXPECT_EQ(questions.size(), s.questions);
        if (s.questions == 2) {
            EXPECT_NE(questions[1].find("factory calibration of device " + ident.stringAnsi()), std::string::npos)
                << questions[1];
        }
        EXPECT_EQ(sizeClass(entrySize("UserCal")), s.userCal);
        EXPECT_EQ(sizeClass(entrySize("TARQCal")), s.factoryCal);
        EXPECT_FALSE(calibrationManagementBusy().load()) << "cleared at the end";
        EXPECT_TRUE(newErrors().empty());
    }
    // Nothing left to load: the failure names the token and the device.
    EXPECT_EQ(execute(L"KyrCmd:CalibrationRestoreUser"), Tam::CommandResult::Done);
    EXPECT_EQ(newErrors(), std::vector<std::string>{"0x9810 Calibration management command "
                                                    "KyrCmd:CalibrationRestoreUser for device " +
                                                    ident.stringAnsi() + " failed."});
    EXPECT_FALSE(calibrationManagementBusy().load());
}

TEST_F(DeviceCommandsTest, TransferProgressPostsOnHundredsOfBytesAndAtTheEnd)
{
    configureDefaultProgress();
    updateProgressStatus();
    // No spinning ring of the scanner's opening left, whose timer would compete for the display.
    postProgressMessage(L"pie:stop", L"");
    serve();
    display.takeRings();
    const auto callback = DeviceCommands::transferCallback(DeviceCommands::kWriteText);
    ASSERT_NE(callback, nullptr);
    const std::pair<int, std::vector<std::pair<int, int>>> cases[] = {
        {800, {{0, 100}}},   // 800 of 102400 bytes: 0 of 100 kB
        {850, {}},           // neither a multiple of 100 nor the end
        {51200, {{50, 100}}},
        {102400, {{100, 100}}},
    };
    for (const auto& [done, rings] : cases) {
        VgOrvandineBaseMemory::EepromAccessCallbackData data{done, 102400};
        callback(data);
        serve();
        EXPECT_EQ(display.takeRings(), rings) << done << " bytes";
    }
    // The format has no progress text; load and delete have theirs.
    EXPECT_EQ(DeviceCommands::transferCallback(DeviceCommands::kFormatText), nullptr);
    EXPECT_NE(DeviceCommands::transferCallback(DeviceCommands::kLoadText), nullptr);
    EXPECT_NE(DeviceCommands::transferCallback(DeviceCommands::kDeleteText), nullptr);
}

TEST_F(DeviceCommandsTest, TheBusyFlagDisablesTheMemoryTokensTheViewerAndRecording)
{
    std::vector<const wchar_t*> guarded(std::begin(kManageTokens), std::end(kManageTokens));
    guarded.push_back(L"KyrCmd:EepromViewer");
    for (const wchar_t* token : guarded) EXPECT_EQ(status(token).accessibility, 3) << String(token).stringAnsi();
    const int recordBefore = status(L"KyrCmd:Record").accessibility;

    // Set by hand: every one of them is disabled, recording too.
    calibrationManagementBusy().store(true);
    for (const wchar_t* token : guarded) EXPECT_EQ(status(token).accessibility, 2) << String(token).stringAnsi();
    EXPECT_EQ(status(L"KyrCmd:Record").accessibility, 2);
    calibrationManagementBusy().store(false);

    // A whole write run on another thread while the user-interface thread serves its progress
    // (what the tokens answer while it is held mid-transfer is the held-transfer test below).
    configureDefaultProgress();
    updateProgressStatus();
    serve();
    std::atomic<bool> finished{false};
    std::thread writer([&] {
        execute(L"KyrCmd:CalibrationStoreUser");
        finished = true;
    });
    serveUntil([&] { return finished.load(); });
    writer.join();
    serve();
    // Its progress counted against its whole size in kB, written and read back
    // (posts that meet a busy display are dropped, so not every one arrives).
    const int total = entrySize("UserCal") / 1024;
    int counted = 0;
    for (const auto& [done, of] : display.takeRings()) {
        if (of != total) continue;
        EXPECT_LE(done, total);
        ++counted;
    }
    EXPECT_GT(counted, 1);
    // Cleared again whatever happened.
    for (const wchar_t* token : guarded) EXPECT_EQ(status(token).accessibility, 3) << String(token).stringAnsi();
    EXPECT_EQ(status(L"KyrCmd:Record").accessibility, recordBefore);
    // The flash needs a recording.
    EXPECT_EQ(status(L"KyrCmd:Flash").accessibility, 2);
}

TEST_F(DeviceCommandsTest, FlashCyclesOffAutomaticOnWithItsIcons)
{
    KyrCmdTools::configureRecordingProgress(KyrCmdTools::kHandheldScanner);
    updateProgressStatus();
    serve();
    options->trackingFlashMode(0);
    display.takeButtons();
    struct Step {
        int mode;
        int sent;  // the component state
        std::int32_t deviceMode;
        const char* icon;
    };
    const Step steps[] = {
        {1, 5, VgOrvandineFlash::Automatic, "state_flashauto"},
        {2, 3, VgOrvandineFlash::On, "state_flashon"},
        {0, 4, VgOrvandineFlash::Off, "state_flashoff"},
        {1, 5, VgOrvandineFlash::Automatic, "state_flashauto"},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(execute(L"KyrCmd:Flash"), Tam::CommandResult::Done);
        serve();
        EXPECT_EQ(options->trackingFlashMode(), s.mode);
        EXPECT_EQ(KyrCmdFlash::componentState(s.mode), s.sent);
        EXPECT_EQ(device().command(VgCaptureDevice::Flash, VgCaptureDevice::Query), s.deviceMode) << s.mode;
        const auto buttons = display.takeButtons();
        ASSERT_FALSE(buttons.empty()) << s.mode;
        EXPECT_EQ(buttons.back(), s.icon);
    }
    EXPECT_EQ(KyrCmdFlash::componentState(7), 4) << "an unknown mode is off";
}

TEST_F(DeviceCommandsTest, CalibrateAndWhiteBalanceStartTheScannersRuns)
{
    // Not running: shown not pressed, enabled.
    EXPECT_EQ(status(L"KyrCmd:Calibrate").accessibility, 3);
    EXPECT_EQ(status(L"KyrCmd:Calibrate").switchability, 2);
    EXPECT_EQ(status(L"KyrCmd:WhiteBalanceHardwareCmd").switchability, 2);
    // Each starts its calibration command, which first asks for the plate (here unanswered).
    EXPECT_EQ(execute(L"KyrCmd:Calibrate"), Tam::CommandResult::Done);
    EXPECT_EQ(plate.asked, 1) << "\"Kyr:CalibrateMode2\" ran";
    EXPECT_EQ(execute(L"KyrCmd:WhiteBalanceHardwareCmd"), Tam::CommandResult::Done);
    EXPECT_EQ(plate.asked, 2) << "\"Kyr:WhiteBalanceHardware\" ran";
    EXPECT_EQ(getProgressStatus(), 0) << "no stop asked";
    // The scanner's run is not the colour camera's: "KyrCmd:VideoCalibrate" is disabled.
    EXPECT_EQ(status(L"KyrCmd:VideoCalibrate").accessibility, 2);
}

TEST_F(DeviceCommandsTest, TheViewerShowsTheDeviceMemoryAndRefreshesOnUpdate)
{
    KyrEepromViewerDlg* viewer = showViewer();
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(viewer->window());
    EXPECT_TRUE(viewer->window()->visible());
    EXPECT_EQ(viewer->window()->caption(), String(L"EEPROM Viewer"));
    auto rows = [&] {
        std::vector<std::vector<std::string>> out;
        for (int r = 0; r < viewer->list().countItems(); ++r)
            out.push_back({viewer->list().itemText(r, 0).stringAnsi(), viewer->list().itemText(r, 1).stringAnsi(),
                           viewer->list().itemText(r, 2).stringAnsi()});
        return out;
    };
    const std::string factorySize = std::to_string(entrySize("TARQCal"));
    const std::vector<std::vector<std::string>> fresh = {
        {"TARQCal", factorySize, "---"},
        {"TARQCT", "32", "invalid time"},
        {"ColGains", "32", "r -56 g 0 b -126"},
        {"WlTSetPt", "32", "temp 31.50 scale 1.00012004"},
    };
    EXPECT_EQ(rows(), fresh);
    const Tam::Control* list = viewer->window()->control(KyrEepromViewerDlg::IDC_EEPROM_CONTENT);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->columns.size(), 3u);
    EXPECT_EQ(list->columns[0].text, String(L"Name"));
    EXPECT_EQ(list->columns[0].width, list->columns[1].width);
    EXPECT_GE(list->columns[2].width, 3 * list->columns[0].width);
    EXPECT_LE(list->columns[2].width, 3 * list->columns[0].width + 2);
    EXPECT_NE(list->extendedStyle & CReportCtrl::kGridLines, 0u);

    // An on-site calibration time written meanwhile shows after "Update": five
    // rows in table order, the one entry without a decoding as "---".
    auto* store = const_cast<VgOrvandineMemory*>(device().memory(true));
    ASSERT_EQ(device().calibrationTime(*store, VgOrvandine::kUser, 1700000000), 1);
    EXPECT_EQ(rows(), fresh) << "the rows stay until the list is refreshed";
    viewer->click(Tam::DialogId::Ok);
    auto updated = rows();
    ASSERT_EQ(updated.size(), 5u);
    EXPECT_EQ(std::vector(updated.begin(), updated.begin() + 4), fresh);
    EXPECT_EQ(updated[4][0], "UserCT");
    EXPECT_EQ(updated[4][1], "32");
    // 2023-11-14 22:13:20 UTC: the 14th or 15th in any time zone, in the asctime form.
    EXPECT_NE(updated[4][2].find(" Nov 1"), std::string::npos) << updated[4][2];
    EXPECT_EQ(updated[4][2].substr(updated[4][2].size() - 6), " 2023\n") << updated[4][2];

    // The calibration written with "KyrCmd:CalibrationStoreUser" shows its size and a new time.
    EXPECT_EQ(execute(L"KyrCmd:CalibrationStoreUser"), Tam::CommandResult::Done);
    viewer->click(Tam::DialogId::Ok);
    updated = rows();
    ASSERT_EQ(updated.size(), 6u);
    EXPECT_EQ(updated[5][0], "UserCal");
    EXPECT_EQ(updated[5][1], std::to_string(entrySize("UserCal")));
    EXPECT_EQ(updated[4][0], "UserCT");
    EXPECT_EQ(updated[4][2].find(" 2023\n"), std::string::npos) << "now, not 2023: " << updated[4][2];

    // "Cancel" hides it; the command shows the same window again, refreshed.
    viewer->click(Tam::DialogId::Cancel);
    EXPECT_FALSE(viewer->window()->visible());
    answer({Tam::MessageBoxAnswer::Yes});
    EXPECT_EQ(execute(L"KyrCmd:CalibrationDeleteUser"), Tam::CommandResult::Done);
    EXPECT_EQ(showViewer(), viewer);
    EXPECT_TRUE(viewer->window()->visible());
    EXPECT_EQ(rows(), fresh) << "the on-site calibration and its time are gone";
}

TEST_F(DeviceCommandsTest, TheViewerDoesNotReadTheMemoryOfADeviceThatIsClosing)
{
    KyrEepromViewerDlg* viewer = showViewer();
    ASSERT_NE(viewer, nullptr);
    const int shown = viewer->list().countItems();
    ASSERT_GT(shown, 0);
    // A new entry that a read of the memory would show.
    auto* store = const_cast<VgOrvandineMemory*>(device().memory(true));
    ASSERT_EQ(device().calibrationTime(*store, VgOrvandine::kUser, 1700000000), 1);
    {
        // A use held elsewhere (a transfer) keeps the device while its closing begins.
        const UIState::DeviceUse use = ui->useDevice();
        ASSERT_TRUE(use);
        KyrSim::SimUsb::instance().unplugAll();
        ASSERT_TRUE(serveUntil([&] { return !ui->useDevice(); })) << "closing begins";
        viewer->click(Tam::DialogId::Ok);
        EXPECT_EQ(viewer->list().countItems(), shown) << "the memory of a closing device is not read";
    }
    ASSERT_TRUE(serveUntil([&] { return !ui->isCaptureOpened(); }));
    viewer->click(Tam::DialogId::Ok);
    EXPECT_EQ(viewer->list().countItems(), shown) << "nor that of a closed one";
}

// A device that reports both of its calibrations running.
class RunningDevice final : public VgCaptureDevice {
public:
    DeviceDescription deviceState() override { return {300, 3}; }
    DeviceType deviceType() const override { return 300; }
    bool isOpened() const override { return m_open; }
    void release() override { m_open = false; }
    bool open(int, const String&, AttrContainerPtr) override { return true; }
    bool open(const String&, const String&, AttrContainerPtr) override { return true; }
    bool grab(bool) override { return true; }
    bool retrieve(cv::Mat&, int) override { return false; }
    bool hasChannel(int) const override { return true; }
    bool infieldCalibrationRuns() override { return true; }
    bool whiteBalanceRuns() override { return true; }

private:
    bool m_open = true;
};

TEST_F(DeviceCommandsTest, PressedWhileTheirRunRunsTheyStopItAndStartNothing)
{
    // The stand-in takes the scanner's place in the capture for the test.
    std::unique_ptr<VgCaptureDevice> scannerDevice =
        ui->withCapture([](VgVideoCapture& capture) { return capture.setDevice(std::make_unique<RunningDevice>()); });
    ASSERT_TRUE(scannerDevice);
    for (const wchar_t* token : {L"KyrCmd:Calibrate", L"KyrCmd:WhiteBalanceHardwareCmd"}) {
        SCOPED_TRACE(String(token).stringAnsi());
        setProgressStatus(0);
        EXPECT_EQ(status(token).switchability, 1) << "shown pressed";
        EXPECT_EQ(execute(token), Tam::CommandResult::Done);
        EXPECT_EQ(getProgressStatus(), 0x9807);
    }
    EXPECT_EQ(plate.asked, 0) << "no calibration started";
    setProgressStatus(0);
    ui->withCapture([&](VgVideoCapture& capture) { return capture.setDevice(std::move(scannerDevice)); });
}

// A device whose transfer blocks until the test lets it go, and that records
// whether it was closed or deleted while a transfer ran.
class BlockingTransferDevice final : public VgCaptureDevice {
public:
    struct Probe {
        std::mutex mutex;
        std::condition_variable changed;
        int transfers = 0;
        // inTransfer: inside a blocking call (a transfer; an opening while holdOpen).
        bool inTransfer = false, letGo = false, released = false, deleted = false, closedInTransfer = false;
        bool holdOpen = false; // the live loop's opening blocks until letGo, then fails
        bool get(bool Probe::*flag)
        {
            std::lock_guard lock(mutex);
            return this->*flag;
        }
        // Sets `flag`; `closing`: the device is closed or deleted.
        void set(bool Probe::*flag, bool closing = false)
        {
            {
                std::lock_guard lock(mutex);
                this->*flag = true;
                closedInTransfer = closedInTransfer || (closing && inTransfer);
            }
            changed.notify_all();
        }
    };
    explicit BlockingTransferDevice(std::shared_ptr<Probe> probe) : m_probe(std::move(probe)) {}
    ~BlockingTransferDevice() override { m_probe->set(&Probe::deleted, true); }
    DeviceDescription deviceState() override { return {300, 3}; }
    DeviceType deviceType() const override { return 300; }
    String getCaptureDeviceIdent() const override { return String(L"stand-in"); }
    bool isOpened() const override { return !m_probe->get(&Probe::released); }
    void release() override { m_probe->set(&Probe::released, true); }
    bool open(int, const String&, AttrContainerPtr) override
    {
        if (!m_probe->get(&Probe::holdOpen)) return true;
        hold();
        return false;
    }
    bool open(const String&, const String&, AttrContainerPtr) override { return true; }
    bool grab(bool) override { return true; }
    bool retrieve(cv::Mat&, int) override { return false; }
    bool hasChannel(int) const override { return true; }
    bool manageCalibration(int, void*) override
    {
        hold();
        return true;
    }

private:
    void hold()
    {
        std::unique_lock lock(m_probe->mutex);
        ++m_probe->transfers;
        m_probe->inTransfer = true;
        m_probe->changed.notify_all();
        m_probe->changed.wait(lock, [this] { return m_probe->letGo; });
        m_probe->inTransfer = false;
    }

    std::shared_ptr<Probe> m_probe;
};

// The stand-in in the scanner's place in the open capture. It stays there
// when the test ends; the next opening deletes it.
class BlockingTransferTest : public DeviceCommandsTest {
protected:
    using Probe = BlockingTransferDevice::Probe;
    void SetUp() override
    {
        DeviceCommandsTest::SetUp();
        if (HasFatalFailure()) return;
        newErrors();  // those of the tests before
        scannerDevice = ui->withCapture([this](VgVideoCapture& capture) {
            return capture.setDevice(std::make_unique<BlockingTransferDevice>(probe));
        });
        ASSERT_TRUE(scannerDevice);
    }
    std::shared_ptr<Probe> probe = std::make_shared<Probe>();
    std::unique_ptr<VgCaptureDevice> scannerDevice;
};

TEST_F(BlockingTransferTest, WhileATransferIsHeldTheMemoryTokensTheViewerAndRecordingAreDisabled)
{
    std::vector<const wchar_t*> guarded(std::begin(kManageTokens), std::end(kManageTokens));
    guarded.push_back(L"KyrCmd:EepromViewer");
    std::atomic<bool> finished{false};
    std::thread writer([&] {
        execute(L"KyrCmd:CalibrationStoreUser");
        finished = true;
    });
    // Held inside the device's transfer: the flag is set for as long as the evaluations below run.
    ASSERT_TRUE(serveUntil([&] { return probe->get(&Probe::inTransfer); }));
    EXPECT_TRUE(calibrationManagementBusy().load());
    for (const wchar_t* token : guarded) EXPECT_EQ(status(token).accessibility, 2) << String(token).stringAnsi();
    EXPECT_EQ(status(L"KyrCmd:Record").accessibility, 2);
    probe->set(&Probe::letGo);
    EXPECT_TRUE(serveUntil([&] { return finished.load(); }));
    writer.join();
    serve();
    EXPECT_FALSE(calibrationManagementBusy().load());
    for (const wchar_t* token : guarded) EXPECT_EQ(status(token).accessibility, 3) << String(token).stringAnsi();
}

TEST_F(BlockingTransferTest, UnpluggingDuringATransferClosesTheDeviceOnceTheTransferEnds)
{
    std::atomic<bool> finished{false};
    std::thread writer([&] {
        execute(L"KyrCmd:CalibrationStoreUser");
        finished = true;
    });
    const bool started = serveUntil([&] { return probe->get(&Probe::inTransfer); });
    // The connection manager's removal closes the capture on the device worker.
    KyrSim::SimUsb::instance().unplugAll();
    const bool closing = started && serveUntil([&] { return !ui->useDevice(); });
    EXPECT_TRUE(closing) << "closing begins and refuses new uses of the device";
    EXPECT_TRUE(ui->isCaptureOpened()) << "the capture stays open while the transfer runs";
    EXPECT_FALSE(probe->get(&Probe::released));
    // Meanwhile the commands' evaluations do not wait, and a second transfer does not start.
    EXPECT_EQ(status(L"KyrCmd:CalibrationRestoreUser").accessibility, 2);
    EXPECT_EQ(execute(L"KyrCmd:CalibrationRestoreUser"), Tam::CommandResult::Done);

    probe->set(&Probe::letGo);
    EXPECT_TRUE(serveUntil([&] { return finished.load(); }));
    writer.join();
    EXPECT_TRUE(serveUntil([&] { return !ui->isCaptureOpened(); })) << "closed once the transfer ended";
    std::lock_guard lock(probe->mutex);
    EXPECT_EQ(probe->transfers, 1);
    EXPECT_TRUE(probe->released);
    EXPECT_FALSE(probe->closedInTransfer);
    EXPECT_FALSE(probe->deleted);
    EXPECT_TRUE(newErrors().empty()) << "the transfer succeeded";
}

TEST_F(BlockingTransferTest, UnpluggingDuringARecordingClosesTheDeviceOnceTheRecordingLetsGoOfIt)
{
    Tam::Models::instance().context(-1)->setScanRepository(std::make_unique<Tam::ScanDataRepository>(dir / "scans"));
    struct RepositoryReset {
        ~RepositoryReset() { Tam::Models::instance().context(-1)->setScanRepository(nullptr); }
    } repositoryReset;
    probe->set(&Probe::holdOpen);
    ASSERT_EQ(status(L"KyrCmd:Record").accessibility, 3);
    EXPECT_EQ(execute(L"KyrCmd:Record"), Tam::CommandResult::Done);
    const bool started = serveUntil([&] { return probe->get(&Probe::inTransfer); });
    ASSERT_TRUE(started) << "the recording's loop opens the capture on its worker";
    KyrSim::SimUsb::instance().unplugAll();
    EXPECT_TRUE(serveUntil([&] { return !ui->useDevice(); })) << "closing begins and refuses new uses";
    EXPECT_TRUE(ui->isCaptureOpened()) << "the capture stays open while the recording holds it";
    EXPECT_FALSE(probe->get(&Probe::released));

    // The opening fails once let go: the recording ends, and the device is closed after it.
    probe->set(&Probe::letGo);
    const SmartPtr<Tam::FunctorThread> worker = PluginServices::worker(4);
    ASSERT_TRUE(worker);
    EXPECT_TRUE(serveUntil([&] { return worker->waitUntilIdle(std::chrono::milliseconds(0)); }));
    EXPECT_TRUE(serveUntil([&] { return !ui->isCaptureOpened(); })) << "closed once the recording ended";
    std::lock_guard lock(probe->mutex);
    EXPECT_EQ(probe->transfers, 1);
    EXPECT_TRUE(probe->released);
    EXPECT_FALSE(probe->closedInTransfer);
    EXPECT_FALSE(probe->deleted);
}

TEST_F(BlockingTransferTest, ADeviceClosedWhileTheEraseQuestionShowsIsNotTouchedAndTheFailureIsReported)
{
    Tam::setMessageBoxPresenter([this](const String&, unsigned, bool) {
        ui->closeScanner();
        return Tam::MessageBoxAnswer::Yes;
    });
    EXPECT_EQ(execute(L"KyrCmd:CalibrationDeleteUser"), Tam::CommandResult::Done);
    EXPECT_EQ(probe->transfers, 0);
    EXPECT_TRUE(probe->get(&Probe::released));
    EXPECT_EQ(newErrors(), std::vector<std::string>{"0x9810 Calibration management command "
                                                    "KyrCmd:CalibrationDeleteUser for device stand-in failed."});
    EXPECT_FALSE(calibrationManagementBusy().load());
}

} // namespace
