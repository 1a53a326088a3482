/*
 * Selects the procedure that carries out a calibration type and returns its result as an int.
 * ScannerCalibrationDispatch::run does the selection; the two helper functions add the choice by
 * device setting and the shared in-field loop. Device, video, input and output come from the
 * caller and are handed on, with input and output moved into the one case that runs.
 */
#include "src/Plugin/CalibrationDispatchBinding.h"

#include "src/Base/AttrAccess.h"
#include "src/Calibration/VgCalibration.h"
#include "src/Devices/DeviceSetupHooks.h"
#include "src/FactoryCalibration/MultiBoardCalibration.h"
#include "src/FactoryCalibration/SingleBoardCalibration.h"
#include "src/Infield/InfieldCalibrationLoop.h"
#include "src/Projector/InfieldWhiteBalanceService.h"
#include "src/Projector/PatternCalibrationLoop.h"
#include "src/Projector/SetupLoops.h"

using Vek_1_1::String;

namespace {

// Type 0: the factory camera calibration that the device setting
// "FactoryCalType" names; -1 for any other value.
int factoryCameraCalibration(VgOrvandine& device, const VgOrvandine::VideoPtr& video,
                             VgCaptureDevice::AttrContainerPtr output)
{
    const VgCaptureDevice::AttrContainerPtr parameters = device.parameters();
    const String kind = getOptionByName<String>(*parameters, String(L"FactoryCalType"), String(L""));
    if (kind == String(L"CalType_1"))
        return resultNumber(
            FactoryCalib::calibrateCameras2(device, video, parameters, std::move(output)));
    // This variant takes neither the parameters nor the output container, so output gets nothing
    // from this call.
    if (kind == String(L"CalType_0"))
        return resultNumber(FactoryCalib::calibrateCameras(device, video));
    return -1;
}

// Type 2: the in-field calibration on the device's laser-dot reconstruction,
// with the white balance of the projector calibration's board measurement.
int infieldCalibration(VgOrvandine& device, const VgOrvandine::VideoPtr& video,
                       VgCaptureDevice::ConstAttrContainerPtr input, VgCaptureDevice::AttrContainerPtr output)
{
    // Built at the first in-field run and reused after that, so the white balance object it points
    // to has to live as long.
    static const InfieldCalibrationLoop loop(&Kyr::Projector::infieldWhiteBalance());
    return loop.infieldCalibrationLoop(device, device.laserdotReconstructor(), video, std::move(input), output);
}

class ScannerCalibrationDispatch final : public CalibrationDispatch {
public:
    int run(VgOrvandine& device, VgCaptureDevice::CalibrationType type, const VgOrvandine::VideoPtr& video,
            VgCaptureDevice::ConstAttrContainerPtr input, VgCaptureDevice::AttrContainerPtr output) const override
    {
        namespace P = Kyr::Projector;
        switch (type) {
        case CalibrationType::FactoryCamera: return factoryCameraCalibration(device, video, std::move(output));
        case CalibrationType::ProjectorPattern:
            return resultNumber(P::calibratePattern(device, video, std::move(input), std::move(output)));
        case CalibrationType::Infield: return infieldCalibration(device, video, std::move(input), std::move(output));
        case CalibrationType::ProjectorRecalibration: return resultNumber(P::recalibratePattern(device, video));
        case CalibrationType::FocusAdjustment: return P::focusAdjustmentView(device, video);
        case CalibrationType::WhiteBalance:
            return P::whiteBalanceHardware(device, video, std::move(input), std::move(output), device.setupHooks());
        // CalibrationType::Device has no case either, so a caller that passes it here gets the
        // test loop; a new type needs its own case above.
        default: return P::testLoop(device, video, device.setupHooks()); // 999 and every type without a case
        }
    }
};

} // namespace

const CalibrationDispatch& scannerCalibrationDispatch()
{
    // A function-local static is built at the first call, so this works even while static objects
    // of other source files are still being built.
    static const ScannerCalibrationDispatch dispatch;
    return dispatch;
}
