// The hardware white balance of the scanner's colour camera.
#include "src/Projector/SetupLoops.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/KyrCmdDispatcher.h"
#include "src/Base/PluginServices.h"
#include "src/Base/ProgressChannel.h"
#include "src/Calibration/ExtendedBoardDetector.h"
#include "src/DataStructures/Video.h"
#include "src/Infield/InfieldWhiteBalancing.h"
#include "src/Projector/ProjectorDeviceAccess.h"
#include "src/Projector/SetupLogging.h"
#include "src/Projector/TestLoopPass.h"
#include "src/Projector/WhiteBalanceMeasurement.h"

#include <array>

namespace Kyr::Projector {

using Vek_1_1::String;
namespace Tam = Tamv6m2p4i30t0;

namespace {

constexpr const char* kSource = "WhiteBalanceHardware";
constexpr const char* kFunction = "VgOrvandine::whiteBalanceHardware";
// Counts successful gain updates, not frames: a frame without a usable board does not advance it.
constexpr int kSteps = 20;
// String-table texts.
constexpr unsigned kPointAt = 53173;        // IDS_WHITEBALHW_POINTAT
constexpr unsigned kSuccess = 53174;        // IDS_WHITEBALHW_SUCCESS_STOPLIVEVIEW
constexpr unsigned kAbortedByUser = 53175; // IDS_WHITEBALHW_ABORTEDBYUSER

// __VA_OPT__ drops the comma when a message has no arguments, so plain texts can be logged too.
#define WB_LOG(level, format, ...) KYR_SETUP_LOG_AS(kSource, kFunction, level, format __VA_OPT__(, ) __VA_ARGS__)

void postPointAt(int step)
{
    postProgressMessageRes(L"pie:", kPointAt, step, kSteps);
}

// The gains to restore after a cancel: the camera's on a live device; while
// a recording plays (no camera) the gains the device applies.
std::array<int, 3> savedGains(const VgOrvandine& device)
{
    if (device.isLiveStream())
        return KyrInfield::currentColourGains(device);
    unsigned char r = 0, g = 0, b = 0;
    device.getRGBGains(r, g, b);
    return {r, g, b};
}

} // namespace

// Runs a feedback loop: measure the board's white area, set new gains, measure again with them.
// Returns 10 when the options, the board path or a readable board file is missing, 8 without a
// dispatcher, 0 or 7 when a grab fails, and 1 otherwise. A cancel by the user also returns 1; it
// shows only in the restored gains and the message.
int whiteBalanceHardware(VgOrvandine& device, const VgOrvandine::VideoPtr& video,
                         VgCaptureDevice::ConstAttrContainerPtr options, VgCaptureDevice::AttrContainerPtr result,
                         const DeviceSetupHooks& hooks)
{
    // Gives the attribute below a place to go when the caller passes no container. The pointer is
    // a by-value parameter, so the caller does not receive this new one.
    if (!result) {
        result = VgCaptureDevice::AttrContainerPtr(new Tam::AttrContainer());
        result->init();
    }
    setAttrValue<bool>(*result, String(L"NoCalibrationResultDlg"), true);
    ProjectorDeviceAccess::closeRecording(device);
    device.setCaptureMode(VgOrvandineCaptureSettings::WhiteBalance);
    if (!options) {
        WB_LOG(1000, L"No options given for manual white balance.");
        return 10;
    }
    const String path = getAttrValue<String>(const_cast<Tam::AttrContainer&>(*options),
                                             String(L"InfieldCalibrationBoardFilepath"), String(L""));
    if (path.isEmpty()) {
        WB_LOG(1000, L"No file path given for infield board in options.");
        return 10;
    }
    {
        // This detector only tests whether the file loads and is released at the end of the block.
        // The constructor of WhiteBalancingFromInfieldBoard merely logs a failed load, so this
        // test is what turns it into a return code.
        const Vek_1_1::SmartPtr<ExtendedBoardDetector> check(new ExtendedBoardDetector());
        if (check->loadFromFile(path) < 0) {
            WB_LOG(1000, L"cannot load board file '%s' ", path.c_str());
            return 10;
        }
    }
    WhiteBalancingFromInfieldBoard board(ProjectorDeviceAccess::calibration(device).calibration(VgCaptureCalibration::kColor),
                                         path, &device);
    device.stop(false);
    const auto dispatcher = PluginServices::dispatcher();
    if (!dispatcher)
        return 8;
    // Either message triggers the device's stop callback while the loop runs. The same tokens and
    // arguments are unregistered after the loop, so do not add a return in between: the dispatcher
    // would keep a handler bound to this device.
    const String tokens[] = {String(L"Kyr:OrvandineButtonClick"), String(L"Kyr:ToggleView")};
    for (const String& t : tokens)
        dispatcher->registerHandler(t, 0, &VgCaptureDevice::stopCB, &device);
    postPointAt(0);
    // Must be read before the loop sets its first gains, or a cancel would restore values that
    // were already changed.
    const std::array<int, 3> saved = savedGains(device);
    Reconstructor_laserdots_3D* reconstructor = ProjectorDeviceAccess::reconstructor(device);
    // Switched off for the duration of the loop. Afterwards it is set to true, not to whatever
    // value it had before.
    if (reconstructor)
        reconstructor->setTriangulateWithProjector(false);

    int code = 1;
    int step = 0;
    if (!device.stopRequested()) {
        // Does not end after the 20 updates: it goes on showing the outlined board until a stop
        // request, a cancel or a failed grab.
        for (;;) {
            if (getProgressStatus() != 0)
                break;
            if (!device.grab(true)) {
                WB_LOG(1000, L" ERROR grab failed");
                // A failed grab gives 0 on a live device and 7 while a recording plays.
                code = device.isLiveStream() ? 0 : 7;
                break;
            }
            WB_LOG(1000, L" retrieve...");
            cv::Mat colour, scratch;
            // All three images are requested even if an earlier one fails. The two infrared images
            // are not used; they only decide whether the frame counts as complete.
            const bool c = device.retrieve(colour, VgCaptureDevice::Color);
            const bool l = device.retrieve(scratch, VgCaptureDevice::IrRight);
            const bool r = device.retrieve(scratch, VgCaptureDevice::IrLeft);
            if (!c || !l || !r) {
                WB_LOG(1000, L" ERROR Retrieve failed, frame skipped");
                // The colour image may have arrived although an infrared one did not, so the view
                // is still refreshed.
                if (video && !colour.empty())
                    video->updatePicture(colour, true);
            } else {
                // Has to come before the measurement, which accepts only 8-bit images with three
                // channels.
                colour = RenderTools::colourToBgr(colour);
                if (step < kSteps) {
                    double red = 0, green = 0, blue = 0;
                    std::vector<cv::Point2f> contour;
                    if (board.calculateWhiteBalancingFromImg(colour, red, green, blue, contour)) {
                        WB_LOG(1000, L"Detected RGB Color: %f %f %f", red, green, blue);
                        const std::array<int, 3> now = KyrInfield::currentColourGains(device);
                        WB_LOG(1000, L"Current RGB Gains: %d %d %d", now[0], now[1], now[2]);
                        int nr = 0, ng = 0, nb = 0;
                        // The gains in force are divided out of the measured colour, so under
                        // steady light repeated passes settle on the same target instead of
                        // multiplying up.
                        const bool ok = computeRgbGains(red, green, blue, now[0], now[1], now[2], nr, ng, nb);
                        WB_LOG(1000, L"Target RGB Gains: %d %d %d success: %s", nr, ng, nb, ok ? L"OK" : L"Failed");
                        if (ok) {
                            device.setRGBGains(nr, ng, nb);
                            ++step;
                        }
                        // Posted for every measured frame, with the number of updates reached so
                        // far.
                        postPointAt(step);
                    }
                }
                // Deliberately not an else branch of the test above: the frame that brings the
                // twentieth update is outlined as well.
                if (step >= kSteps) {
                    board.drawCalibBoardContour(colour, cv::Scalar(30, 220, 30), 10);
                    // True for one frame only. Raising step to 21 keeps the message and the reset
                    // from repeating, while the outline is still drawn. The reset lasts because
                    // the measurement, which sets the exposure area on each detection, no longer
                    // runs from here on.
                    if (step == kSteps) {
                        postProgressMessageRes(L"message:", kSuccess);
                        device.resetAutoExposureColorAOI();
                        step = kSteps + 1;
                    }
                }
                if (video)
                    video->updatePicture(colour, true);
            }
            if (device.stopRequested())
                break;
        }
    }

    for (const String& t : tokens)
        dispatcher->unregisterHandler(t, 0, &VgCaptureDevice::stopCB, &device);
    if (reconstructor)
        reconstructor->setTriangulateWithProjector(true);
    // Without a cancel the gains now in force are stored, whatever ended the loop and however many
    // updates were made.
    if (getProgressStatus() == 0) {
        unsigned char r = 0, g = 0, b = 0;
        device.getRGBGains(r, g, b);
        WB_LOG(5, L"New gains rgb: %d, %d, %d", r, g, b);
        // The gains hold for this session all the same; only their storing failed.
        if (device.writeRGBGainsToMemory(r, g, b) != VgIo::IOResult::Ok)
            WB_LOG(1, L"The new gains could not be stored in the device memory.");
    } else {
        // Undoes all updates of the loop after a cancel.
        device.setRGBGains(saved[0], saved[1], saved[2]);
        postProgressMessageRes(L"message:", kAbortedByUser);
        // The sleep hook is optional and may be unset.
        if (hooks.sleep)
            hooks.sleep(2000);
    }
    return code;
}

} // namespace Kyr::Projector
