// The in-field calibration as a user starts it: the command
// "Kyr:CalibrateMode2" with the plug-in loaded asks for the calibration
// plate, opens the calibration recording of the start argument
// "CameraCalibrationFile" (the simulated in-field capture, its scanner
// holding the drifted calibration), runs the scanner's calibrate entry with
// type 2 on a thread of its own and shows the run's result message.
#include "tests/support/PluginFixture.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"
#include "src/Base/ServiceSlot.h"
#include "src/Calibration/VgCalibration.h"
#include "src/LiveLoop/CalibrationPlateQuery.h"
#include "sim/calibration/Captures.h"

#include "KyrDevice/VgCaptureDevice.h"
#include "TamLib/DelayedAppInterfaceOperations.h"
#include "TamLib/MainThreadIdContainer.h"
#include "TamLib/SyncMessageBox.h"
#include "TamLib/UIDispatcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::String;

// Stands in for the question to the user: ask() hands back whatever the test stored, so the
// command can run without a dialog.
class Plate final : public CalibrationPlateQuery {
public:
    // Returns a copy, so a caller keeps its path even if answer is changed afterwards.
    std::optional<String> ask() const override { return answer; }
    // Holds no value until the test sets it, so it must be filled before the command is executed.
    std::optional<String> answer;
};

} // namespace

TEST(InfieldCalibrationCommand, CalibrateMode2RunsTheInfieldCalibrationOnTheRecording)
{
    const fs::path dir = PluginTest::isolateSettings("infield-command");
    sim::InfieldPlan plan = sim::InfieldPlan::full();
    // A target needs up to six good passes of the countdown: a value still at 0 from the target
    // before steps to -1 first, then come 4, 3, 2, 1 and 0. Six steady frames cover that.
    plan.targets = 4;
    plan.transitFrames = 1;
    plan.steadyFrames = 6;
    plan.blurredFrames = 0;
    const sim::CaptureFiles files = sim::writeInfieldCapture(plan, dir / "capture");

    // This thread empties the queue of delayed operations below, so it is declared the main thread
    // before the plug-in is loaded.
    Tam::MainThreadIdContainer::setMainThreadID(std::this_thread::get_id());
    // Held by pointer so that the plug-in can be ended at a chosen point, ahead of the checks.
    auto run = std::make_unique<PluginTest::PluginRun>();
    const auto options = PluginServices::opts();
    ASSERT_TRUE(options);
    setOptionValue<bool>(*options, String(L"DonotShowCalibManualDialog"), true);
    setOptionValue<String>(*options, String(L"CameraCalibrationFile"), String(files.recording.c_str()));
    VgCaptureDevice::setCalibrationFolder(String(files.folder.c_str()));
    // The calibration has a thread of its own and may show its message from there, so access to
    // the list of boxes is locked.
    std::mutex mutex;
    std::vector<std::string> boxes;
    Tam::setMessageBoxPresenter([&](const String& text, unsigned, bool decide) {
        std::lock_guard lock(mutex);
        boxes.push_back(text.stringAnsi());
        return decide ? Tam::MessageBoxAnswer::Yes : Tam::MessageBoxAnswer::Ok;
    });
    Plate plate;
    plate.answer = String((files.folder / "InfieldBoard.cpd").c_str());
    // The slot receives the address of a local object, so the previous entry is kept to be put
    // back before plate goes out of scope.
    const CalibrationPlateQuery* previous = ServiceSlot<CalibrationPlateQuery>::get();
    ServiceSlot<CalibrationPlateQuery>::install(&plate);

    Tam::StateContext context;
    EXPECT_EQ(Tam::UIDispatcher::execute(String(L"Kyr:CalibrateMode2"), context), Tam::CommandResult::Done);
    auto& queue = Tam::DelayedAppInterfaceOperations::instance();
    // The command returns while the run is still going, so its end is read from the guard. The
    // queue is processed meanwhile because work handed to the main thread has no other place to
    // run in this test; the 5 ms limit on the wait lets the guard be looked at again.
    while (CalibrationRunGuard::held()) {
        queue.waitForWork(std::chrono::milliseconds(5));
        queue.processPending();
    }
    ServiceSlot<CalibrationPlateQuery>::install(previous);
    // The presenter refers to mutex and boxes by reference, so it is taken out before they are
    // destroyed.
    Tam::setMessageBoxPresenter({});
    run.reset();

    for (const auto& b : boxes) std::printf("message box: %s\n", b.c_str());
    // Has to stop the test when it fails, since back() on an empty vector is undefined.
    ASSERT_FALSE(boxes.empty());
    // Only the last box is compared, because questions may have been shown before the result.
    EXPECT_EQ(boxes.back(), "Orvandine '02123456' successfully recalibrated.\nNew calibration will be applied.");
}
