// The device test loop.
#include "src/Projector/SetupLoops.h"

#include "src/Base/OptionAccess.h"
#include "src/Base/ProgressChannel.h"
#include "src/Projector/ProjectorDeviceAccess.h"
#include "src/Projector/SetupLogging.h"
#include "src/Projector/TestLoopPass.h"
#include "src/Reconstruction/Reconstructor_laserdots_3D.h"

namespace Kyr::Projector {

using Vek_1_1::String;

namespace {

constexpr const char* kFunction = "VgOrvandine::testLoop";

// A time of zero or less selects the variable exposure. The loop's first call is silent; later
// ones, made after a change of the option, are logged.
void applyExposure(VgOrvandine& device, double ms, bool logIt)
{
    if (ms > 0.0) {
        device.setConstantIrExposureTime(ms);
        if (logIt)
            KYR_SETUP_LOG(kFunction, 1000, L" set to IrExposureTime %f", ms);
    } else {
        device.setVariableIrExposureTime();
        if (logIt)
            KYR_SETUP_LOG(kFunction, 1000, L" set to IrExposureTime variable");
    }
}

} // namespace

int testLoop(VgOrvandine& device, const VgOrvandine::VideoPtr& video, const DeviceSetupHooks& hooks)
{
    device.stop(false); // a stop request of an earlier run does not end this one
    Tamv6m2p4i30t0::AttrContainer& options = device.options();
    // The choice of loop is made once, before the first frame, and a named tool takes precedence
    // over "ScanForDoubleModes". Changing these options while a loop runs has no effect on it.
    const String tool = getOptionValue<String>(options, L"DevTestLoop");
    if (tool == String(L"LaserPower"))
        return laserPowerAdjustmentView(device, video);
    if (tool == String(L"FocusAdjustment"))
        return focusAdjustmentView(device, video);
    if (tool == String(L"DotMovement"))
        return testLoopDotMovement(device, video, hooks);
    if (getOptionValue<bool>(options, L"ScanForDoubleModes"))
        return testLoopDoubleModeDetection(device, video, hooks);

    const bool brightOnly = getOptionValue<bool>(options, L"BrightOnly");
    device.setCaptureMode(brightOnly ? VgOrvandineCaptureSettings::BrightOnly : VgOrvandineCaptureSettings::Standard);
    VgCaptureCalibration& calibration = ProjectorDeviceAccess::calibration(device);
    const String path = getOptionValue<String>(options, L"CalibrationPath");
    // An empty path keeps the calibration as it is. A file is loaded into the object that
    // TestLoopPass later reads the beams from, so it must be loaded before the reconstructor is
    // prepared.
    if (!path.isEmpty())
        calibration.loadFile(path);
    Reconstructor_laserdots_3D* reconstructor = ProjectorDeviceAccess::reconstructor(device);
    if (!reconstructor) {
        KYR_SETUP_LOG(kFunction, 1, L" the device has no laser-dot reconstructor");
        return -1;
    }
    prepareTestLoopReconstructor(*reconstructor, calibration, brightOnly);
    const String path2 = getOptionValue<String>(options, L"CalibrationPath2");
    // Both comparison objects are declared ahead of the pass, which is given a pointer to the
    // reconstructor, so they outlive it. Without a second path they stay unused and the pointer is
    // null.
    VgCaptureCalibration comparisonCalibration;
    Reconstructor_laserdots_3D comparison;
    const bool compare = !path2.isEmpty();
    if (compare) {
        comparisonCalibration.loadFile(path2);
        prepareTestLoopReconstructor(comparison, comparisonCalibration, brightOnly);
    }
    KYR_SETUP_LOG(kFunction, 1000, L" Starting test loop");
    double exposure = getOptionValue<double>(options, L"TestDevIrExp");
    applyExposure(device, exposure, false);

    TestLoopPass pass(device, video, *reconstructor, compare ? &comparison : nullptr, &hooks, {});
    int result = 1;
    while (!device.stopRequested()) {
        // Comparing with the last applied value lets an edit of the option take effect before the
        // next grab, without setting the exposure again for every frame.
        if (getOptionValue<double>(options, L"TestDevIrExp") != exposure) {
            exposure = getOptionValue<double>(options, L"TestDevIrExp");
            applyExposure(device, exposure, true);
        }
        postProgressMessageRes(L"pie:", kTestLoopText);
        const PassEnd end = pass.measure();
        if (end == PassEnd::Ended) {
            result = device.isLiveStream() ? 0 : 7;
            break;
        }
        // finish() draws what measure() left in the pass, so it may run only after a complete
        // measurement; a skipped frame just leads to the next pass.
        if (end == PassEnd::Measured)
            pass.finish();
    }
    // A stop request outranks a failed grab: if both fall into the same pass, the result is 2 and
    // not 0 or 7.
    if (device.stopRequested())
        result = 2;
    return result;
}

} // namespace Kyr::Projector
