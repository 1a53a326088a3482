// The calibration commands through the host's command system with the
// plug-in loaded and a scanner stand-in behind the calibration capture: what
// each token opens and hands the device, the result messages, the in-field
// calibration's hand-off to the user-interface thread and to a thread of its
// own, the stop, the enabled rules, and the one-calibration-at-a-time guard.
#include "tests/support/FakeCalibrationDevice.h"
#include "tests/support/PluginFixture.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"
#include "src/Base/ProgressChannel.h"
#include "src/Base/ServiceSlot.h"
#include "src/Calibration/VgCalibration.h"
#include "src/Commands/VideoCalibration.h"
#include "src/LiveLoop/CalibrationPlateQuery.h"
#include "src/LiveLoop/LoopState.h"
#include "src/LiveLoop/MainVideoLoop.h"
#include "src/Plugin/CalibrationCommands.h"

#include "TamLib/DelayedAppInterfaceOperations.h"
#include "TamLib/HostSystem.h"
#include "TamLib/MainThreadIdContainer.h"
#include "TamLib/SyncMessageBox.h"
#include "TamLib/UIDispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
namespace Tam = Tamv6m2p4i30t0;
using CalibrationTest::DeviceLog;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

// Compared with whole box texts, line break included. It is the text for result code 0 and also
// for runs in which no capture opens.
const std::string kNoDevice = "No scan device found.\nIf your device is plugged in, wait a few seconds and try again.";

// The plate the user names: a file of the test's own; the thread that asked.
class ScriptedPlate final : public CalibrationPlateQuery {
public:
    // The interface's ask() is const, so the record of the call lives in mutable members. The
    // thread id is stored before the counter goes up, so a thread that reads the new count from
    // `asked` also sees the id that belongs to it.
    std::optional<String> ask() const override
    {
        askedOn = std::this_thread::get_id();
        ++asked;
        return answer;
    }
    // An empty optional plays the user who cancels. A path is handed on as it is, even when no
    // such file exists, which the in-field test uses for a board file that is gone.
    std::optional<String> answer;
    mutable std::thread::id askedOn;
    // Atomic because a command may be started from a worker thread while the test thread answers
    // the question and counts it.
    mutable std::atomic<int> asked{0};
};

// Each test gets a plug-in run of its own, but the presenter, the calibration hooks, the plate
// slot and the version are process-wide. SetUp points them at this fixture's members, so TearDown
// has to take them back before the fixture is destroyed.
class CalibrationCommands : public ::testing::Test {
protected:
    // The order counts: the settings are isolated before the plug-in starts, so that it starts on
    // the test's own settings, and the options exist only once it has started.
    void SetUp() override
    {
        dir = PluginTest::isolateSettings(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The test's thread plays the user-interface thread. It therefore has to serve the queue
        // itself whenever another thread waits for it, which is what serveUntil is for.
        Tam::MainThreadIdContainer::setMainThreadID(std::this_thread::get_id());
        run = std::make_unique<PluginTest::PluginRun>();
        options = PluginServices::opts();
        ASSERT_TRUE(options);
        // No manual prompts unless a test asks for them.
        setOptionByName<bool>(*options, String(L"DonotShowCalibManualDialog"), true);
        // The lock is needed because box texts are also read while other threads run commands.
        // Each box adds one text and one style together, so the same index in both vectors means
        // the same box.
        Tam::setMessageBoxPresenter([this](const String& text, unsigned style, bool decide) {
            std::lock_guard lock(boxMutex);
            boxes.push_back(text.stringAnsi());
            styles.push_back(style);
            // Only a question gets the test's answer. With the default No, the question about the
            // manual never leads to opening it.
            return decide ? questionAnswer : Tam::MessageBoxAnswer::Ok;
        });
        CalibrationTest::installFakeCalibrationDevice(log);
        // Kept so that TearDown can put it back; the slot would otherwise go on pointing at a
        // member of a destroyed fixture.
        previousPlate = ServiceSlot<CalibrationPlateQuery>::get();
        ServiceSlot<CalibrationPlateQuery>::install(&plate);
        // The file really has to exist: a plate path without a file behind it ends the command
        // before the device is called.
        board = dir / "00000042.cpd";
        std::ofstream(board) << "board";
        plate.answer = String(board.string());
        // A fixed version makes the run header predictable; the result code test expects it there
        // as "7.8.9".
        const Tam::VersionNum version{7, 8, 9};
        Tam::Version::setCurrent(&version);
    }

    void TearDown() override
    {
        // A threaded run can outlast the test body. It may still use the plate, the hooks and the
        // presenter, so they are removed only after the guard is free, with 30 seconds as the
        // limit.
        ASSERT_TRUE(CalibrationRunGuard::waitUntilFree(std::chrono::seconds(30)));
        ServiceSlot<CalibrationPlateQuery>::install(previousPlate);
        setCalibrationHooks({});
        Tam::setMessageBoxPresenter({});
        Tam::Version::setCurrent(nullptr);
        run.reset();
    }

    // The returned code tells little about the calibration: a refused run and one without a device
    // give Done as well. Tests therefore judge by the boxes and the device log.
    int execute(const wchar_t* token)
    {
        Tam::StateContext context;
        return Tam::UIDispatcher::execute(String(token), context);
    }
    // The command is used without a null check, so the token must be registered. In these tests
    // accessibility 3 means enabled and 2 disabled.
    Tam::CommandStatus status(const wchar_t* token)
    {
        Tam::StateContext context;
        return Tam::UIDispatcher::getCommand(String(token))->evaluateStatus(context);
    }
    // Returns a copy made under the lock, so the caller can compare it while other threads still
    // show boxes.
    std::vector<std::string> shown()
    {
        std::lock_guard lock(boxMutex);
        return boxes;
    }
    // Both vectors are emptied together; clearing only one would break the match between a text
    // and its style.
    void clearBoxes()
    {
        std::lock_guard lock(boxMutex);
        boxes.clear();
        styles.clear();
    }
    // Serves the user-interface queue until `done` holds (the other threads keep the time).
    void serveUntil(const std::function<bool()>& done)
    {
        // The wait is cut into 5 ms slices because `done` can become true without any queued work,
        // for instance when another thread frees the guard. There is no overall limit, so pass
        // only a condition that is bound to come true.
        auto& queue = Tam::DelayedAppInterfaceOperations::instance();
        while (!done()) {
            queue.waitForWork(std::chrono::milliseconds(5));
            queue.processPending();
        }
    }
    // Runs a threaded calibration command on the user-interface thread and
    // serves the queue until its run has ended.
    void runAndWait(const wchar_t* token)
    {
        // The wait that follows relies on the guard being held already when execute returns. If it
        // were taken later, on the new thread, the wait could end at once and the checks would run
        // before the calibration. A command that starts nothing leaves the guard free, and the
        // wait ends without delay.
        EXPECT_EQ(execute(token), Tam::CommandResult::Done);
        serveUntil([] { return !CalibrationRunGuard::held(); });
    }
    // A missing option reads as empty text.
    std::string option(const wchar_t* name) { return getOptionByName<String>(*options, String(name), String(L"")).stringAnsi(); }

    fs::path dir, board;
    std::unique_ptr<PluginTest::PluginRun> run;
    SmartPtr<Options> options;
    std::shared_ptr<DeviceLog> log = std::make_shared<DeviceLog>();
    ScriptedPlate plate;
    const CalibrationPlateQuery* previousPlate = nullptr;
    // Guards `boxes` and `styles`.
    std::mutex boxMutex;
    std::vector<std::string> boxes;
    std::vector<unsigned> styles;
    int questionAnswer = Tam::MessageBoxAnswer::No;
};

TEST_F(CalibrationCommands, EachTokenOpensItsCaptureAndRunsItsType)
{
    struct Row {
        const wchar_t* token;
        const char* cameraFile; // option "CameraCalibrationFile"
        const char* testFile;   // option "TestloopFile"
        int type;
        int device;             // -1: a recording
        const char* recording;
        // True for the commands that run on their own thread. The same flag decides whether the
        // plate's file is expected as the board.
        bool threaded;
    };
    // The rows show which option each token obeys. CalibrateMode3 stays on live device 300
    // although a camera file is set; CalibrateMode4 ignores the camera file but plays "loop.qvr";
    // the white balance, with both options filled, takes the test file. Only CalibrateMode0 opens
    // device 301.
    const Row rows[] = {
        {L"Kyr:CalibrateMode0", "", "", 0, 301, "", false},
        {L"Kyr:CalibrateMode0", "cam.qvr", "", 0, -1, "cam.qvr", false},
        {L"Kyr:CalibrateMode1", "", "", 1, 300, "", false},
        {L"Kyr:CalibrateMode1", "cam.qvr", "", 1, -1, "cam.qvr", false},
        {L"Kyr:CalibrateMode2", "", "", 2, 300, "", true},
        {L"Kyr:CalibrateMode2", "cam.qvr", "", 2, -1, "cam.qvr", true},
        {L"Kyr:CalibrateMode3", "cam.qvr", "", 3, 300, "", false},
        {L"Kyr:CalibrateMode4", "cam.qvr", "", 999, 300, "", false},
        {L"Kyr:CalibrateMode4", "", "loop.qvr", 999, -1, "loop.qvr", false},
        {L"KyrCmd:FocusAdjustmentView", "cam.qvr", "", 999, 300, "", false},
        {L"Kyr:WhiteBalanceHardware", "", "", 10, 300, "", true},
        {L"Kyr:WhiteBalanceHardware", "cam.qvr", "loop.qvr", 10, -1, "loop.qvr", true},
        {L"KyrCmd:DblModeTest", "", "", 999, 300, "", false},
        {L"KyrCmd:DblModeTestKeepPower", "", "", 999, 300, "", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(String(r.token).stringAnsi() + " camera file '" + r.cameraFile + "' test file '" + r.testFile + "'");
        // Without the reset the calls of earlier rows would add up and the check for exactly one
        // call would fail from the second row on.
        log->reset();
        // Both options are written for every row, empty ones too, since a file name left by the
        // previous row would turn a live row into a replay.
        setOptionByName<String>(*options, String(L"CameraCalibrationFile"), String(std::string(r.cameraFile)));
        setOptionByName<String>(*options, String(L"TestloopFile"), String(std::string(r.testFile)));
        // A threaded run has to be over before the log is read; the others have finished when
        // execute returns.
        if (r.threaded)
            runAndWait(r.token);
        else
            EXPECT_EQ(execute(r.token), Tam::CommandResult::Done);
        const auto calls = log->callsSoFar();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].type, r.type);
        if (r.device >= 0) {
            EXPECT_EQ(log->openedDevices, std::vector<int>{r.device});
            EXPECT_TRUE(log->openedRecordings.empty());
            // The live scanner's flash: state 4.
            EXPECT_EQ(log->flashStates, std::vector<int>{4});
        } else {
            EXPECT_TRUE(log->openedDevices.empty());
            EXPECT_EQ(log->openedRecordings, std::vector<std::string>{r.recording});
            EXPECT_TRUE(log->flashStates.empty()) << "no flash for a recording";
        }
        // The threaded ones run on a thread of their own with the plate's file as input.
        EXPECT_EQ(calls[0].thread != std::this_thread::get_id(), r.threaded);
        // A run on the caller's thread must not have asked for a plate, so its board is empty.
        EXPECT_EQ(calls[0].board, r.threaded ? board.string() : "");
        EXPECT_EQ(calls[0].hadInput, r.threaded || r.type == 1) << "type 1 gets an empty container";
    }
    // What the commands leave in the options.
    setOptionByName<String>(*options, String(L"DevTestLoop"), String(L"LaserPower"));
    // The loop option was set to "LaserPower" just before, so that a command which overwrites it
    // can be told from one which leaves it alone.
    execute(L"KyrCmd:FocusAdjustmentView");
    EXPECT_EQ(getOptionByName<int>(*options, String(L"OrvandineCalibrationMode"), -1), 5);
    EXPECT_EQ(option(L"DevTestLoop"), "LaserPower") << "the focus view does not choose the loop";
    execute(L"KyrCmd:DblModeTestKeepPower");
    EXPECT_EQ(getOptionByName<int>(*options, String(L"OrvandineCalibrationMode"), -1), 4);
    EXPECT_EQ(option(L"DevTestLoop"), "All");
    // The fallback values here and in the next checks are the opposite of what is expected, so an
    // option that was never written fails the check instead of passing by its default.
    EXPECT_TRUE(getOptionByName<bool>(*options, String(L"ScanForDoubleModes"), false));
    EXPECT_FALSE(getOptionByName<bool>(*options, String(L"AutoPowerIncrease"), true));
    // Run after the keep-power variant on purpose: that one left the option false, so reading true
    // now proves that this command sets it itself.
    execute(L"KyrCmd:DblModeTest");
    EXPECT_TRUE(getOptionByName<bool>(*options, String(L"AutoPowerIncrease"), false));
}

TEST_F(CalibrationCommands, ResultCodesGiveTheirMessagesAndTheHeaderCarriesTheRun)
{
    // Codes 3, -1 and 6 share the general failure text, which shows that codes without a text of
    // their own fall back to it. The device name in the texts ends in the serial number that the
    // header check below expects.
    const std::pair<int, std::string> table[] = {
        {1, "The calibration was successful and will be used for your device 'ORVANDINE_1B000042'."},
        {2, "The calibration process of device 'ORVANDINE_1B000042' has been stopped."},
        {4, "Calibration of color camera failed.\nError exceeds expected accuracy.\nPlease try again."},
        {5, "Error while saving calibration result."},
        {7, "End of capture file 'ORVANDINE_1B000042' reached."},
        {0, kNoDevice},
        {3, "Calibration failed."},
        {-1, "Calibration failed."},
        {6, "Calibration failed."},
    };
    for (const auto& [code, text] : table) {
        log->result = code;
        clearBoxes();
        // This token runs on the calling thread, so its box is already there when execute returns
        // and no queue has to be served.
        execute(L"Kyr:CalibrateMode3");
        EXPECT_EQ(shown(), std::vector<std::string>{text}) << "code " << code;
    }
    const auto calls = log->callsSoFar();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].version, "7.8.9");
    EXPECT_EQ(calls[0].user, "tester");
    EXPECT_EQ(calls[0].serial, "1B000042");
    // The fixed clock, in local time: only its form is the same everywhere.
    EXPECT_EQ(calls[0].date.size(), std::string("2026-03-04 05:06:07").size()) << calls[0].date;
    // Only year and month are compared, because the local time zone can shift the hour and even
    // the day.
    EXPECT_EQ(calls[0].date.substr(0, 8), "2026-03-");

    // The device's own text replaces the code's; its flag suppresses both
    // against the option, and shows them against it.
    struct Case {
        std::string message;
        // An empty optional means that the header carries no flag and the option alone decides. A
        // flag that is present wins over the option in both directions.
        std::optional<bool> headerFlag;
        bool option;
        std::vector<std::string> expected;
    };
    // Two rows to trace: with flag true and option false no box appears, so the flag suppresses
    // it; with flag false and option true "Calibration failed." appears, so the flag brings it
    // back. That text comes from code 3, as the device gave none.
    const Case cases[] = {
        {"Board not found.", std::nullopt, false, {"Board not found."}},
        {"Board not found.", true, false, {}},
        {"", true, false, {}},
        {"", std::nullopt, true, {}},
        {"", false, true, {"Calibration failed."}},
        {"Board not found.", false, true, {"Board not found."}},
    };
    log->result = 3;
    for (const Case& c : cases) {
        log->message = c.message;
        log->noResultDialog = c.headerFlag;
        setOptionByName<bool>(*options, String(L"NoCalibrationResultDlg"), c.option);
        clearBoxes();
        execute(L"Kyr:CalibrateMode4");
        EXPECT_EQ(shown(), c.expected) << "message '" << c.message << "' option " << c.option;
    }
    // Without a user name the operator is "unknown".
    CalibrationTest::installFakeCalibrationDevice(log, [] { return std::optional<String>(); });
    execute(L"Kyr:CalibrateMode4");
    // The last case left the result dialog switched off, so the check uses the header of the
    // newest call and not a box.
    EXPECT_EQ(log->callsSoFar().back().user, "unknown");
}

TEST_F(CalibrationCommands, AFailedOpenAndTheDeviceCommandEndWithNoScanDeviceFound)
{
    // The open fails before any calibration is called, hence the box but an empty call list.
    log->opens = false;
    execute(L"Kyr:CalibrateMode0");
    EXPECT_EQ(shown(), std::vector<std::string>{kNoDevice});
    EXPECT_TRUE(log->callsSoFar().empty());

    // "Kyr:CalibrateDevice" runs type 100, which opens nothing even where a
    // device would open: it ends with the no-device message.
    log->reset();
    clearBoxes();
    // SetUp turned the question off; with the option false it comes first, is answered No, and the
    // command still goes on to its own result.
    setOptionByName<bool>(*options, String(L"DonotShowCalibManualDialog"), false);
    EXPECT_EQ(execute(L"Kyr:CalibrateDevice"), Tam::CommandResult::Done);
    EXPECT_EQ(getOptionByName<int>(*options, String(L"OrvandineCalibrationMode"), -1), 100);
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_EQ(shown()[0], "For calibration instructions take a look at the manual please.\r\nOpen the manual now?");
    EXPECT_EQ(styles[0], 36u);
    EXPECT_EQ(shown()[1], kNoDevice);
    EXPECT_TRUE(log->callsSoFar().empty());
    // This sets type 100 apart from a failed open: no device was even tried.
    EXPECT_TRUE(log->openedDevices.empty());
}

TEST_F(CalibrationCommands, TheManualPromptsDefaultsAreTheCommandsOwn)
{
    // `prompted` says whether the question appears when the option does not exist yet, `stored`
    // which value the command leaves in the option. They are opposites in each row, as the option
    // means "do not show".
    struct Row {
        const wchar_t* token;
        bool prompted;
        bool stored;
    };
    for (const Row r : {Row{L"Kyr:CalibrateMode0", true, false}, Row{L"Kyr:CalibrateMode1", false, true},
                        Row{L"Kyr:CalibrateDevice", false, true}}) {
        // A fresh plug-in on settings of its own: the option does not exist yet.
        options.reset();
        // The options pointer was let go first, so the test holds nothing of the old plug-in's
        // options when the new one starts.
        run.reset();
        // substr(4) cuts off "Kyr:", so "Kyr:CalibrateMode0" gives the name
        // "manual-prompt-CalibrateMode0" without a colon.
        PluginTest::isolateSettings("manual-prompt-" + String(r.token).stringAnsi().substr(4));
        run = std::make_unique<PluginTest::PluginRun>();
        options = PluginServices::opts();
        ASSERT_TRUE(options);
        // The row means nothing if the option exists already, since the command's own default
        // would then not be used.
        ASSERT_EQ(options->findAttribute(String(L"DonotShowCalibManualDialog")), nullptr);
        clearBoxes();
        execute(r.token);
        const auto boxesShown = shown();
        // Only the first box is looked at, because the question comes before any result message.
        const bool prompted = !boxesShown.empty() && boxesShown[0].find("Open the manual now?") != std::string::npos;
        EXPECT_EQ(prompted, r.prompted) << String(r.token);
        // The fallback is the opposite of the expected value: for CalibrateMode0 a missing option
        // would read true where false is expected, and the check fails.
        EXPECT_EQ(getOptionByName<bool>(*options, String(L"DonotShowCalibManualDialog"), !r.stored), r.stored)
            << String(r.token);
    }
}

TEST_F(CalibrationCommands, TheInfieldCalibrationOffTheMainThreadPostsItselfAndRunsOnAThreadOfItsOwn)
{
    // A plain int is enough: the worker writes it and the test reads it only after the join.
    // `returned` is polled while the worker runs and so must be atomic.
    int result = -1;
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        result = execute(L"Kyr:CalibrateMode2");
        returned = true;
    });
    // The command waits for the user-interface thread: nothing happens before it serves the queue.
    serveUntil([&] { return returned.load(); });
    worker.join();
    EXPECT_EQ(result, Tam::CommandResult::Done);
    // Exactly one question: the call that came from the worker must not ask as well before it
    // passes itself on.
    EXPECT_EQ(plate.asked.load(), 1);
    EXPECT_EQ(plate.askedOn, std::this_thread::get_id()) << "the plate is asked on the user-interface thread";
    // The command returns once the calibration is started, not when it is over, so a second wait
    // is needed before the log is read.
    serveUntil([] { return !CalibrationRunGuard::held(); });
    const auto calls = log->callsSoFar();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].type, 2);
    EXPECT_EQ(calls[0].board, board.string());
    EXPECT_NE(calls[0].thread, std::this_thread::get_id());
    EXPECT_NE(calls[0].thread, worker.get_id());

    // Cancelled, or a board file that is gone: no calibration and no message.
    clearBoxes();
    // The empty answer is the cancelled question; the next one names a file that was never
    // created.
    plate.answer.reset();
    runAndWait(L"Kyr:CalibrateMode2");
    plate.answer = String((dir / "gone.cpd").string());
    runAndWait(L"Kyr:WhiteBalanceHardware");
    // The log was not reset, so the one call is still that of the first run.
    EXPECT_EQ(log->callsSoFar().size(), 1u);
    EXPECT_TRUE(shown().empty());
}

TEST_F(CalibrationCommands, TheStopEndsARunningCalibration)
{
    EXPECT_EQ(status(L"Kyr::CalibrateStop").accessibility, 2) << "no calibration capture";
    log->hold = true;
    // This command calibrates on the thread that calls it and would block the test, so a helper
    // thread makes the call.
    std::thread caller([&] { execute(L"Kyr:CalibrateMode4"); });
    // The statuses below hold only once the device is really running.
    ASSERT_TRUE(log->waitRunning(1));
    EXPECT_EQ(status(L"Kyr::CalibrateStop").accessibility, 3);
    EXPECT_EQ(status(L"Kyr:CalibrateMode0").accessibility, 2) << "a calibration runs";
    EXPECT_EQ(execute(L"Kyr::CalibrateStop"), Tam::CommandResult::Done);
    // The stop itself just sets the shared progress status; the run ends later, when its loop
    // notices.
    EXPECT_EQ(getProgressStatus(), ProgressStatus::UserStop);
    // The run's message comes through the user-interface queue.
    serveUntil([] { return !CalibrationRunGuard::held(); });
    // Joined only after the queue was served: the caller waits for its message box, and joining
    // first would leave both threads waiting for each other.
    caller.join();
    EXPECT_TRUE(log->stoppedByRequest);
    EXPECT_EQ(lastCalibrationResult(), 2);
    EXPECT_EQ(shown(), std::vector<std::string>{"The calibration process of device 'ORVANDINE_1B000042' has been stopped."});
    EXPECT_EQ(status(L"Kyr::CalibrateStop").accessibility, 2) << "the capture went with the run";
    EXPECT_EQ(status(L"Kyr:CalibrateMode0").accessibility, 3);
}

TEST_F(CalibrationCommands, CommandsAreDisabledWhileTheLiveLoopRuns)
{
    const wchar_t* tokens[] = {L"Kyr:CalibrateDevice", L"Kyr:CalibrateMode0", L"Kyr:CalibrateMode1",
                               L"Kyr:CalibrateMode2", L"Kyr:CalibrateMode3", L"Kyr:CalibrateMode4",
                               L"KyrCmd:FocusAdjustmentView", L"Kyr:WhiteBalanceHardware", L"KyrCmd:DblModeTest",
                               L"KyrCmd:DblModeTestKeepPower"};
    // Only the state value is set; no live loop is started.
    MainVideoLoop& loop = *run->plugin().loop();
    // State 0 is the idle case and expects 3; each of the other two must disable the whole list.
    for (const std::uint32_t state : {0u, static_cast<std::uint32_t>(LoopState::Process),
                                      static_cast<std::uint32_t>(LoopState::Running | LoopState::FileRun)}) {
        loop.current(state);
        for (const wchar_t* t : tokens) {
            const Tam::CommandStatus s = status(t);
            EXPECT_EQ(s.accessibility, state == 0 ? 3 : 2) << String(t) << " state " << state;
            EXPECT_EQ(s.switchability, 0);
        }
        // The stop depends on a calibration capture, not on the live loop, so it stays disabled in
        // the idle state too.
        EXPECT_EQ(status(L"Kyr::CalibrateStop").accessibility, 2) << "no calibration capture";
    }
    // Back to idle, so that the plug-in is not shut down with a loop that seems to be running.
    loop.current(0);
}

TEST_F(CalibrationCommands, ASecondCalibrationWhileOneRunsIsRefused)
{
    const std::string refused = "A calibration is running already. Wait until it has ended or stop it.";
    log->hold = true;
    // The in-field calibration runs on its own thread ...
    EXPECT_EQ(execute(L"Kyr:CalibrateMode2"), Tam::CommandResult::Done);
    ASSERT_TRUE(log->waitRunning(1));
    // ... while every other calibration, threaded or not, is refused with a message.
    for (const wchar_t* t : {L"Kyr:CalibrateMode2", L"Kyr:WhiteBalanceHardware", L"Kyr:CalibrateMode4",
                             L"KyrCmd:DblModeTest", L"Kyr:CalibrateMode0"})
        EXPECT_EQ(execute(t), Tam::CommandResult::Done) << String(t);
    // Five tokens, five equal texts: each attempt was answered with the refusal and nothing else.
    EXPECT_EQ(shown(), std::vector<std::string>(5, refused));
    // The interactive video calibration waits as well.
    const VideoCalibration* video = ServiceSlot<VideoCalibration>::get();
    ASSERT_NE(video, nullptr);
    EXPECT_TRUE(video->runs());
    EXPECT_EQ(video->calibrate(700, 10), 1);
    log->release();
    serveUntil([] { return !CalibrationRunGuard::held(); });
    // Still one call, so neither the refused commands nor the video calibration reached the
    // device.
    EXPECT_EQ(log->callsSoFar().size(), 1u);

    // Two callers at the same moment on two threads: one runs, one is refused.
    log->reset();
    log->hold = true;
    clearBoxes();
    // A small barrier: each thread counts itself and spins until both have arrived, so the two
    // execute calls start as close together as possible.
    std::atomic<int> ready{0};
    const auto start = [&] {
        ++ready;
        while (ready.load() < 2) std::this_thread::yield();
        execute(L"Kyr:CalibrateMode3");
    };
    std::thread a(start), b(start);
    ASSERT_TRUE(log->waitRunning(1));
    // The refused caller's message, then the run's, through the user-interface queue.
    serveUntil([&] { return shown().size() == 1; });
    log->release();
    serveUntil([&] { return shown().size() == 2; });
    a.join();
    b.join();
    EXPECT_EQ(log->callsSoFar().size(), 1u);
    // Two calibrations that overlapped would have raised this to 2.
    EXPECT_EQ(log->maxRunning, 1);
    const auto messages = shown();
    ASSERT_EQ(messages.size(), 2u);
    // One refusal among two messages leaves the other one to the run that was let through.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), refused), 1);
}

} // namespace
