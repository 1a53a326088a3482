/*
 * Guides the user through a camera calibration that an installed service carries out. state() and
 * execute() test the device and running calibrations separately, because things can change between
 * enabling the command and executing it. execute() blocks until the calibration returns, with the
 * progress display set up before it and removed after it.
 */
#include "src/Commands/VideoCalibrateCommand.h"
#include "src/Commands/CommandNeeds.h"
#include "src/Commands/VideoCalibration.h"

#include "src/Base/PluginServices.h"
#include "src/Base/ProgressChannel.h"
#include "src/Base/ServiceSlot.h"
#include "src/Base/VgHelper.h"
#include "src/Base/VgLogging.h"
#include "src/Devices/UIState.h"
#include "src/Processing/KyrCmdTools.h"

#include "TamLib/HostSystem.h"
#include "TamLib/SyncMessageBox.h"

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

bool videoCalibrationRuns()
{
    // No installed service counts as no calibration running.
    const VideoCalibration* calibration = ServiceSlot<VideoCalibration>::get();
    return calibration && calibration->runs();
}

CommandState KyrCmdVideoCalibrate::state(Tam::StateContext& context)
{
    return guarded(context, [](CommandRequirements& need) {
        const SmartPtr<UIState> ui = KyrStartup::uiState();
        // The order matters: `ui` is dereferenced in the second requirement, so the first one has
        // to establish that it exists.
        return CommandNeeds::userInterfaceState(need) &&
               need(ui->updateDeviceState(UIState::kQuery).type != KyrCmdTools::kHandheldScanner,
                    "the device is the hand-held scanner, calibrated by its own run") &&
               need(!videoCalibrationRuns(), "the camera calibration runs") && CommandNeeds::noRunningWork(need);
    });
}

int KyrCmdVideoCalibrate::execute(Tam::StateContext&)
{
    KYR_LOG(1000, L"Execute %s", name().c_str());
    const VideoCalibration* calibration = ServiceSlot<VideoCalibration>::get();
    const SmartPtr<UIState> ui = KyrStartup::uiState();
    if (!calibration || !ui)
        return Tam::CommandResult::Done;
    const int deviceType = ui->updateDeviceState(UIState::kQuery).type;
    // A negative type stands for no device. This and the other early returns come before the
    // question, so the user is not asked about patterns in vain.
    if (deviceType < 0 || deviceType == KyrCmdTools::kHandheldScanner || calibration->runs())
        return Tam::CommandResult::Done;

    const String question = String::loadFromResource(kPrintPatternQuestion, &PluginServices::resourceModule());
    // Cancel ends the command. Yes opens the patterns and goes on to calibrate; any other answer
    // calibrates straight away with a pattern already at hand.
    const int answer = Tam::SyncMessageBoxUserDecide(question, 35, 0);
    if (answer == Tam::MessageBoxAnswer::Cancel)
        return Tam::CommandResult::Done;
    if (answer == Tam::MessageBoxAnswer::Yes) {
        const String folder = Tam::getDirectory(Tam::getApplicationFilePath());
        // Both paper sizes are opened, and the user prints the one that fits. The paths are
        // relative to the application's folder.
        for (const wchar_t* pattern :
             {L"Cameras/Asymmetric_Circles_Grid_5x3_A4.pdf", L"Cameras/Asymmetric_Circles_Grid_5x3_USLetter.pdf"})
            VgHelper::openPDFDocument(folder + String(pattern), String(L""));
    }
    // The stop button must be up before calibrate(), which does not return until the run is over.
    configureProgressWithCommand(String(L"KyrCmd:Stop"), kStopBitmap);
    updateProgressStatus();
    calibration->calibrate(deviceType, kColourChannel);
    removeProgressControls();
    return Tam::CommandResult::Done;
}
