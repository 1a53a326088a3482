// The one entry through which the calibration commands run a calibration or
// set-up procedure on the open scanner: it prepares what every procedure
// needs, dispatches by type to the procedure's loop and undoes the preparation.
#include "src/Devices/VgOrvandine.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/KyrCmdDispatcher.h"
#include "src/Base/PluginServices.h"
#include "src/Base/ProgressChannel.h"
#include "src/DataStructures/Video.h"
#include "src/Devices/ScreenSaverBlock.h"

#include "TamLib/Models.h"

using Vek_1_1::String;

namespace {

constexpr unsigned kStopControlId = 36930; // IDC_TP_STOP

// Keeps the calibration-running flag set for the whole call.
class RunningFlag {
public:
    explicit RunningFlag(std::atomic<bool>& flag) : m_flag(flag) { m_flag.store(true); }
    ~RunningFlag() { m_flag.store(false); }
    RunningFlag(const RunningFlag&) = delete;
    RunningFlag& operator=(const RunningFlag&) = delete;

private:
    std::atomic<bool>& m_flag;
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
    if (const auto dispatcher = PluginServices::dispatcher()) {
        dispatcher->registerHandler(String(L"Kyr:Snapshot"), 0, &VgCaptureDevice::snapshotCB, this);
        dispatcher->registerHandler(String(L"Kyr:OrvandineButtonClick"), 0, &VgCaptureDevice::snapshotCB, this);
    }
    const VideoPtr video = newCalibrationVideo();
    snapshotRequested.store(false);
    updateProgress(ProgressMode::Remove);
    configureProgressWithCommand(String(L"Kyr::CalibrateStop"), kStopControlId);
    updateProgressStatus();

    int result = -1;
    switch (type) {
    case 0: {
        stop(false); // a finished capture leaves its stop request set
        if (writer.isWriteOpen())
            writer.setFormat(".RAW");
        const String kind = getOptionByName<String>(*deviceParameters, String(L"FactoryCalType"), String(L""));
        if (kind == String(L"CalType_1"))
            result = calibrateCameras2(video, deviceParameters, output);
        else if (kind == String(L"CalType_0"))
            result = calibrateCameras(video);
        break;
    }
    case 1: result = calibratePattern(video, input, output); break;
    case 2: {
        const RunningFlag infield(infieldCalibrationRunning);
        result = infieldCalibrationLoop(video, input, output);
        break;
    }
    case 3: result = recalibratePattern(video); break;
    case 5: result = focusAdjustmentView(video); break;
    case 10: {
        const RunningFlag whiteBalance(whiteBalanceRunning);
        result = whiteBalanceHardware(video, input, output);
        break;
    }
    case 999: result = testLoop(video); break;
    default: return testLoop(video); // the closing steps are left to the loop
    }
    updateProgress(ProgressMode::Remove);
    return result;
}
