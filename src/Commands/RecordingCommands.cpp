/*
 * Decides whether a recording may start, queues the chain that records, saves, shows and commits a
 * sequence, and stops running work. RecordConditions::current takes a snapshot of the device and
 * of the work under way, and missing turns it into the first reason against a recording, which
 * KyrCmdRecord::state passes on. The record command is a toggle: its run method either sets the
 * stop status or fills the processing worker's queue. Stopping works through the progress status
 * and leaves the queue itself alone.
 */
#include "src/Commands/RecordingCommands.h"
#include "src/Commands/CommandNeeds.h"
#include "src/Commands/VideoCalibration.h"

#include "src/Base/PluginError.h"
#include "src/Base/PluginServices.h"
#include "src/Base/ProgressChannel.h"
#include "src/Commands/KyrOptionsPage.h"
#include "src/Devices/UIState.h"
#include "src/Processing/KyrCmdTools.h"
#include "src/Processing/RecordingFunctors.h"
#include "src/Processing/SaveSequence.h"
#include "src/Processing/CommitProject.h"
#include "src/Processing/ProcessingSteps.h"

#include "TamLib/UIDispatcher.h"

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

// One flag for the whole process, created on first use. RecordConditions::current reads it, so a
// recording is refused while it is set.
std::atomic<bool>& calibrationManagementBusy()
{
    static std::atomic<bool> busy{false};
    return busy;
}

RecordConditions RecordConditions::current()
{
    RecordConditions c;
    const SmartPtr<UIState> ui = KyrStartup::uiState();
    c.uiState = bool(ui);
    // The host here has no viewer types that forbid a recording.
    c.viewerUsable = true;
    // Without the user-interface state the device fields keep their defaults of -1 and false;
    // missing() then stops at its first test and does not look at them.
    if (ui) {
        const auto device = ui->updateDeviceState(0);
        c.deviceType = device.type;
        c.deviceState = device.state;
        c.captureOpen = ui->isCaptureOpened() != nullptr;
        // The calibration is asked about only when a capture is open.
        c.deviceCalibrating = c.captureOpen && ui->isCalibrationRunning();
    }
    c.cameraCalibrating = videoCalibrationRuns();
    c.postProcessing = KyrCmdTools::postProcessingRuns();
    c.managementBusy = calibrationManagementBusy().load();
    return c;
}

// The order of the tests decides which reason is shown when several apply, and an empty string
// means that a recording may start. A new condition therefore belongs before the final return.
std::string RecordConditions::missing() const
{
    if (!uiState) return "the plug-in has not set up its user interface";
    if (!viewerUsable) return "the active view cannot show a recording";
    // The handheld scanner needs an open capture and at least state 3, other devices only state 2.
    // In state 2 the scanner with an open capture is reported as not ready, while another device
    // passes.
    if (deviceType == KyrCmdTools::kHandheldScanner) {
        if (!captureOpen) return "the scanner's capture is not open";
        if (deviceState < 3) return "the scanner is not ready (device state " + std::to_string(deviceState) + ")";
    } else if (deviceState < 2) {
        // State 0 and the default -1 read as no scanner; state 1 gives "the device is not ready
        // (device state 1)".
        return deviceState <= 0 ? std::string("no scanner is connected")
                               : "the device is not ready (device state " + std::to_string(deviceState) + ")";
    }
    if (deviceCalibrating) return "a calibration runs on the device";
    if (cameraCalibrating) return "the camera calibration runs";
    if (postProcessing) return "processing is pending";
    if (managementBusy) return "a calibration management command runs";
    return {};
}

CommandState KyrCmdRecord::state(Tam::StateContext& context)
{
    return guarded(
        context,
        [](CommandRequirements& need) {
            const std::string missing = RecordConditions::current().missing();
            return need(missing.empty(), missing);
        },
        [] { return KyrCmdTools::recordingRuns() ? CommandState::Pressed : CommandState::NotPressed; });
}

int KyrCmdRecord::run(Tam::StateContext&)
{
    const SmartPtr<UIState> ui = KyrStartup::uiState();
    if (!ui) return Tam::CommandResult::Failed;
    // Comes before the project and worker checks, so that a running recording can be stopped
    // without either.
    if (KyrCmdTools::recordingRuns()) {
        setProgressStatus(errorCode(PluginError::UserStop));
        removeProgressControls();
        return Tam::CommandResult::Done;
    }
    if (!KyrCmdTools::hasProjectDirectory() && !KyrCmdTools::createProject()) return Tam::CommandResult::Failed;
    const SmartPtr<Tam::FunctorThread> worker = PluginServices::worker(PluginWorker::Processing);
    if (!worker) return Tam::CommandResult::Failed;
    // Placed after the checks, so a start that fails leaves the dialog open.
    closeOptionsDialog();
    // Read once, so that the progress display and the Recording step are set up for the same
    // device type.
    const int deviceType = ui->updateDeviceState(0).type;
    KyrCmdTools::configureRecordingProgress(deviceType);
    // The open capture is handed over as the state's, under a use of its device per sequence.
    worker->addFunctorToQueue(SmartPtr<Tam::GenericFunctor>(
        ui->isCaptureOpened() ? new Recording(ui, deviceType)
                              : new Recording(static_cast<VgVideoCapture*>(nullptr), deviceType)));
    // These steps are queued before the recording has run, so no sequence is handed to them. The
    // order carries the meaning: save, display, commit, then Stop("Main"), and the announcement of
    // the new sequence last.
    worker->addFunctorToQueue(SmartPtr<Tam::GenericFunctor>(new Tam::SaveSequence(nullptr)));
    worker->addFunctorToQueue(SmartPtr<Tam::GenericFunctor>(new Tam::Display3DSequence()));
    worker->addFunctorToQueue(SmartPtr<Tam::GenericFunctor>(
        new Tam::CommitProject(String::loadFromResource(53137, &PluginServices::resourceModule()), false)));
    worker->addFunctorToQueue(SmartPtr<Tam::GenericFunctor>(new Tam::Stop(String(L"Main"))));
    worker->addFunctorToQueue(SmartPtr<Tam::GenericFunctor>(new Tam::NotifyAboutNewSequence()));
    return Tam::CommandResult::Done;
}

CommandState KyrCmdStop::state(Tam::StateContext& context)
{
    return guarded(context, [&context](CommandRequirements& need) {
        // Either kind of running work enables the command at once; the state of
        // "KyrCmd:EndEasyReg" is evaluated only when neither runs.
        if (KyrCmdTools::recordingRuns() || KyrCmdTools::postProcessingRuns()) return true;
        return need(KyrCmdTools::commandState(String(L"KyrCmd:EndEasyReg"), context) == CommandState::Enabled,
                    "nothing runs to stop (no recording, no pending processing, no scan placement)");
    });
}

int KyrCmdStop::execute(Tam::StateContext&)
{
    // Sent without checking whether a scan placement is active; the stop status for recording and
    // processing follows in any case.
    KyrCmdTools::excuteCmd(String(L"KyrCmd:EndEasyReg"), true, 10);
    setProgressStatus(errorCode(PluginError::UserStop));
    removeProgressControls();
    return Tam::CommandResult::Done;
}

int KyrCmdResetSenor::execute(Tam::StateContext&)
{
    // Without the user-interface state there is nothing to reset, and the command still reports
    // Done.
    if (const SmartPtr<UIState> ui = KyrStartup::uiState()) ui->resetSensor();
    return Tam::CommandResult::Done;
}
