// The one entry through which the calibration commands run a calibration or
// set-up procedure on the open scanner: it prepares what every procedure
// needs, has the calibration dispatch of the plug-in run the procedure of the
// type and undoes the preparation.
#include "src/Devices/VgOrvandine.h"

#include "src/Base/KyrCmdDispatcher.h"
#include "src/Base/PluginServices.h"
#include "src/Base/ProgressChannel.h"
#include "src/Base/ServiceSlot.h"
#include "src/Base/VgLogging.h"
#include "src/DataStructures/Video.h"
#include "src/Devices/CalibrationDispatch.h"
#include "src/Devices/DeviceSetupHooks.h"
#include "src/Devices/ScreenSaverBlock.h"
#include "src/Reconstruction/VgOrvandineLaserdotReconstruction.h"

#include "TamLib/Models.h"

#include <algorithm>
#include <iterator>

using Vek_1_1::String;

namespace {

constexpr unsigned kStopControlId = 36930; // IDC_TP_STOP

// The calibration types with a procedure of their own; any other runs the
// test loop and leaves the closing steps to it.
constexpr VgCaptureDevice::CalibrationType kFactoryCamera = 0;
constexpr VgCaptureDevice::CalibrationType kInfield = 2;
constexpr VgCaptureDevice::CalibrationType kWhiteBalance = 10;
constexpr VgCaptureDevice::CalibrationType kOwnProcedure[] = {kFactoryCamera, 1, kInfield, 3, 5, kWhiteBalance, 999};

bool hasOwnProcedure(VgCaptureDevice::CalibrationType type)
{
    return std::find(std::begin(kOwnProcedure), std::end(kOwnProcedure), type) != std::end(kOwnProcedure);
}

// Keeps a running flag set for the whole scope (when `set`).
class RunningFlag {
public:
    explicit RunningFlag(std::atomic<bool>& flag, bool set = true) : m_flag(set ? &flag : nullptr)
    {
        if (m_flag)
            m_flag->store(true);
    }
    ~RunningFlag()
    {
        if (m_flag)
            m_flag->store(false);
    }
    RunningFlag(const RunningFlag&) = delete;
    RunningFlag& operator=(const RunningFlag&) = delete;

private:
    std::atomic<bool>* m_flag;
};

// The video that receives the frames of one run.
VgOrvandine::VideoPtr newCalibrationVideo()
{
    Tamv6m2p4i30t0::AllocMain lock(Tamv6m2p4i30t0::Models::instance().context());
    VgOrvandine::VideoPtr video(new Tamv6m2p4i30t0::Video());
    video->init(0, nullptr);
    video->setName(String(L"Orvandine"), 7);
    return video;
}

} // namespace

int VgOrvandine::calibrate(CalibrationType type, ConstAttrContainerPtr input, AttrContainerPtr output)
{
    const ScreenSaverBlock screenSaver;
    const RunningFlag running(calibrationRunning);
    bindSnapshotCommands();
    const VideoPtr video = newCalibrationVideo();
    snapshotRequested.store(false);
    showCalibrationStopControl();
    const int result = runCalibration(type, video, std::move(input), std::move(output));
    if (hasOwnProcedure(type))
        updateProgress(ProgressMode::Remove);
    return result;
}

void VgOrvandine::bindSnapshotCommands()
{
    if (const auto dispatcher = PluginServices::dispatcher()) {
        dispatcher->registerHandler(String(L"Kyr:Snapshot"), 0, &VgCaptureDevice::snapshotCB, this);
        dispatcher->registerHandler(String(L"Kyr:OrvandineButtonClick"), 0, &VgCaptureDevice::snapshotCB, this);
    }
}

void VgOrvandine::showCalibrationStopControl()
{
    updateProgress(ProgressMode::Remove);
    configureProgressWithCommand(String(L"Kyr::CalibrateStop"), kStopControlId);
    updateProgressStatus();
}

int VgOrvandine::runCalibration(CalibrationType type, const VideoPtr& video, ConstAttrContainerPtr input,
                                AttrContainerPtr output)
{
    const RunningFlag infield(infieldCalibrationRunning, type == kInfield);
    const RunningFlag whiteBalance(whiteBalanceRunning, type == kWhiteBalance);
    if (type == kFactoryCamera)
        prepareFactoryCameraRun();
    const CalibrationDispatch* dispatch = ServiceSlot<CalibrationDispatch>::get();
    if (!dispatch) {
        KYR_LOG(1, L"Calibration type %d is not available yet.", type);
        return -1;
    }
    return dispatch->run(*this, type, video, std::move(input), std::move(output));
}

void VgOrvandine::prepareFactoryCameraRun()
{
    stop(false); // a finished capture leaves its stop request set
    if (writer.isWriteOpen())
        writer.setFormat(".RAW");
}

Reconstructor_laserdots_3D* VgOrvandine::laserdotReconstructor()
{
    auto* laserdots = dynamic_cast<VgOrvandineLaserdotReconstruction*>(reconstructor.get());
    return laserdots ? &laserdots->reconstructor() : nullptr;
}

DeviceSetupHooks VgOrvandine::setupHooks()
{
    DeviceSetupHooks hooks;
    hooks.sleep = [this](int ms) { sleepMs(ms); };
    hooks.feedAutoExposure = [this](std::vector<DotInfo> dots0, std::vector<DotInfo> dots1, double meanIr) {
        return feedAutoExposure(std::move(dots0), std::move(dots1), meanIr);
    };
    return hooks;
}

double VgOrvandine::feedAutoExposure(std::vector<DotInfo> dots0, std::vector<DotInfo> dots1, double meanIr)
{
    const auto* self = dynamic_cast<const AutoIRExposureDevice*>(this);
    if (!autoIrCtrl || !self)
        return -1.0;
    std::lock_guard lock(autoIrMutex);
    dotInfo0 = std::move(dots0);
    dotInfo1 = std::move(dots1);
    grabData.autoIrMeanGrey = meanIr;
    autoIrCtrl->addData(self, speed());
    frameExposureTime = autoIrCtrl->currentExposureTime();
    return frameExposureTime;
}
