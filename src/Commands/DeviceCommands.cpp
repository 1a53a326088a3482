/*
 * Enables and runs the commands that act on the connected capture device, and the camera toggle of
 * the active view. The state methods chain requirements so that the user-interface state is tested
 * before it is dereferenced; the run and execute methods fetch that state or the device again,
 * because either may be gone since the evaluation. Work on the device goes through a
 * UIState::DeviceUse, which holds off its closing. The memory commands transfer synchronously
 * under the busy flag, while the calibration and white balance toggles start a host command or
 * stop the run through the progress status.
 */
#include "src/Commands/DeviceCommands.h"
#include "src/Commands/CommandNeeds.h"

#include "src/Base/Options.h"
#include "src/Base/PluginError.h"
#include "src/Base/PluginResources.h"
#include "src/Base/PluginServices.h"
#include "src/Base/ProgressChannel.h"
#include "src/Base/VgLogging.h"
#include "src/Commands/RecordingCommands.h"
#include "src/DataStructures/ViewSettings.h"
#include "src/Devices/UIState.h"
#include "src/Processing/KyrCmdTools.h"

#include "Tam3d/Base3dViewer.h"
#include "TamLib/SyncMessageBox.h"
#include "TamLib/UIDispatcher.h"

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

constexpr int kCalibrationManagementFailed = errorCode(PluginError::CalibrationManagementFailed);
constexpr std::uint32_t kErase = 0x04;
constexpr std::uint32_t kFactory = 0x10;
constexpr std::uint32_t kFormat = 0x100000;
constexpr unsigned kYesNoWarning = 0x34;  // MB_YESNO | MB_ICONWARNING
constexpr int kCommandWait = 10;          // seconds for the host to be ready

String resourceText(std::uint32_t id) { return String::loadFromResource(id, &PluginServices::resourceModule()); }

template <std::uint32_t TextId>
void postTransfer(VgOrvandineBaseMemory::EepromAccessCallbackData& data)
{
    // Posts only at multiples of 100 bytes and at the end, so the last message shows the full
    // size. With 51200 of 65536 bytes done the remainder is 0 and the text gets 50 and 64; at
    // 51250 bytes nothing is posted.
    if (data.transferred != data.requested && data.transferred % 100 != 0) return;
    postProgressMessageRes(L"pie:", TextId, data.transferred / 1024, data.requested / 1024);
}

// Clears the busy flag however the command ends.
class BusyScope {
public:
    // The flag is a plain on/off value, not a count: the end of an inner scope would clear it for
    // an outer one too, so scopes must not nest.
    BusyScope() { calibrationManagementBusy().store(true); }
    ~BusyScope() { calibrationManagementBusy().store(false); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
};

// The order matters twice: ui is dereferenced only after userInterfaceState has held, and the
// first failing test supplies the reason shown to the user.
bool scannerCaptureOpen(CommandRequirements& need)
{
    const SmartPtr<UIState> ui = KyrStartup::uiState();
    return CommandNeeds::userInterfaceState(need) &&
           need(ui->updateDeviceState(UIState::kQuery).type == KyrCmdTools::kHandheldScanner,
                "no hand-held scanner is connected") &&
           need(DeviceCommands::openDevice() != nullptr, "the scanner's capture is not open");
}

// Puts the device's ident into the question text, so the user sees which device is meant. Any
// answer other than Yes counts as a refusal.
bool ask(std::uint32_t questionId, const String& ident)
{
    const String question = String::format(resourceText(questionId).c_str(), ident.c_str());
    return Tam::SyncMessageBoxUserDecide(question, kYesNoWarning, 0) == Tam::MessageBoxAnswer::Yes;
}

// The in-field calibration and the white balance: a toggle on the scanner.
enum class DeviceRun { Infield, WhiteBalance };

// Without an open device the answer is false, so a toggle then shows as not pressed and its
// execution takes the starting branch. The use keeps the device from being closed during the
// query.
bool deviceRunRuns(DeviceRun run)
{
    const UIState::DeviceUse use = DeviceCommands::useOpenDevice();
    if (!use) return false;
    return run == DeviceRun::Infield ? use.device()->infieldCalibrationRuns() : use.device()->whiteBalanceRuns();
}

// A device of `type` (-1: any) is known to the user-interface state.
bool deviceKnown(int type, CommandRequirements& need)
{
    const SmartPtr<UIState> ui = KyrStartup::uiState();
    return CommandNeeds::userInterfaceState(need) &&
           need(ui->isDeviceInState(type),
                type == KyrCmdTools::kHandheldScanner ? "no hand-held scanner is connected" : "no device is connected");
}

// Starts `token`, or stops the run when the open device reports it running.
void toggleDeviceRun(DeviceRun run, const wchar_t* token)
{
    if (deviceRunRuns(run)) {
        // The stop is only a progress status; nothing here waits for the run to end, so the button
        // can still show pressed for a while.
        setProgressStatus(errorCode(PluginError::UserStop));
        return;
    }
    KyrCmdTools::excuteCmd(String(token), true, kCommandWait);
}

} // namespace

namespace DeviceCommands {

// The text id is a template argument because the callback data is the function's only parameter:
// each text needs its own instance. A new progress text needs a case here, or its transfer runs
// without progress messages.
TransferCallback transferCallback(std::uint32_t textId)
{
    switch (textId) {
    case kWriteText: return &postTransfer<kWriteText>;
    case kLoadText: return &postTransfer<kLoadText>;
    case kDeleteText: return &postTransfer<kDeleteText>;
    default: return nullptr;
    }
}

VgCaptureDevice* openDevice()
{
    // The local SmartPtr holds the user-interface state only during the lookup; the returned raw
    // pointer gets no such protection. Code that calls into the device takes useOpenDevice
    // instead.
    const SmartPtr<UIState> ui = KyrStartup::uiState();
    VgVideoCapture* capture = ui ? ui->isCaptureOpened() : nullptr;
    return capture ? capture->getDevice() : nullptr;
}

UIState::DeviceUse useOpenDevice()
{
    const SmartPtr<UIState> ui = KyrStartup::uiState();
    // Without a user-interface state the use is empty and tests false, so callers need a single
    // test for both cases.
    return ui ? ui->useDevice() : UIState::DeviceUse();
}

} // namespace DeviceCommands

// ---- calibration memory ---------------------------------------------------------

KyrCmdCalibrationManage::KyrCmdCalibrationManage(const wchar_t* token, std::uint32_t operation,
                                                 std::uint32_t progressTextId)
    : KyrCmd(token), m_progressTextId(progressTextId), m_operation(operation)
{
}

bool KyrCmdCalibrationManage::erases() const { return (m_operation & (kErase | kFormat)) != 0; }

bool KyrCmdCalibrationManage::erasesFactory() const
{
    // Delete factory (0x14) and format (0x100000) give true. Delete user (0x24) gives false, and
    // so does store factory (0x11), because the factory bit counts only together with the delete
    // bit.
    return (m_operation & kFormat) || ((m_operation & kErase) && (m_operation & kFactory));
}

CommandState KyrCmdCalibrationManage::state(Tam::StateContext& context)
{
    return guarded(context, [](CommandRequirements& need) {
        return scannerCaptureOpen(need) && CommandNeeds::noRunningWork(need) &&
               need(!calibrationManagementBusy().load(), "a calibration management command runs");
    });
}

bool KyrCmdCalibrationManage::confirmed(const String& ident) const
{
    // Store and restore pass without a question. Delete user asks once; delete factory and format
    // ask twice, and a refusal of the first question skips the second.
    if (!erases()) return true;
    if (!ask(m_operation & kFormat ? DeviceCommands::kFormatQuestion : DeviceCommands::kEraseQuestion, ident))
        return false;
    return !erasesFactory() || ask(DeviceCommands::kFactoryEraseQuestion, ident);
}

int KyrCmdCalibrationManage::execute(Tam::StateContext&)
{
    KYR_LOG(1000, L"Execute %s", name().c_str());
    String ident;
    {
        // This first use ends with the block, before any question is shown. Held longer, it would
        // make closing the device wait until the user has answered.
        const UIState::DeviceUse use = DeviceCommands::useOpenDevice();
        if (!use) return Tam::CommandResult::Done;
        ident = use.device()->getCaptureDeviceIdent();
    }
    if (!confirmed(ident)) {
        KYR_LOG(1000, L"%s not confirmed; the device memory is left as it was", name().c_str());
        return Tam::CommandResult::Done;
    }
    // Held for the transfer, without a lock: closing the device waits for it.
    const UIState::DeviceUse use = DeviceCommands::useOpenDevice();
    // The device may have been closed or exchanged while a question was open. Comparing the ident
    // ties the user's answer to the device that was named in it; without this test another
    // device's memory could be erased.
    if (!use || use.device()->getCaptureDeviceIdent() != ident) {
        KYR_LOG(1, L"%s: the device %s was closed before the transfer", name().c_str(), ident.c_str());
        VgLogging::reportException(kCalibrationManagementFailed, name(), ident);
        return Tam::CommandResult::Done;
    }
    // Set only after the last early return for a refusal or a lost device. Being declared after
    // the use, it is destroyed first: the flag clears before the device may close.
    const BusyScope busy;
    configureDefaultProgress();
    updateProgressStatus();
    // The call returns when the transfer has ended, and the callback reports progress meanwhile. A
    // format passes a null callback, as transferCallback has no case for its text.
    const bool ok = use.device()->manageCalibration(
        static_cast<int>(m_operation), reinterpret_cast<void*>(DeviceCommands::transferCallback(m_progressTextId)));
    // Comes before the result is looked at, so the progress controls go away after a failure as
    // well.
    removeProgressControls();
    if (!ok) VgLogging::reportException(kCalibrationManagementFailed, name(), ident);
    return Tam::CommandResult::Done;
}

// ---- in-field calibration and white balance ---------------------------------------

CommandState KyrCmdCalibrate::state(Tam::StateContext& context)
{
    // The -1 accepts any device type, because run has a branch for other devices too. The second
    // function supplies only the on/off mark.
    return guarded(
        context, [](CommandRequirements& need) { return deviceKnown(-1, need) && CommandNeeds::noRunningWork(need); },
        [] { return deviceRunRuns(DeviceRun::Infield) ? CommandState::Pressed : CommandState::NotPressed; });
}

int KyrCmdCalibrate::run(Tam::StateContext&)
{
    const SmartPtr<UIState> ui = KyrStartup::uiState();
    if (!ui) return Tam::CommandResult::Done;
    ui->setUIStyle(kSimpleToolbar);
    // The type is queried again at execution, since another device may have been connected after
    // the evaluation. Only the scanner branch can stop a run; the other one starts its command
    // each time.
    if (ui->updateDeviceState(UIState::kQuery).type == KyrCmdTools::kHandheldScanner)
        toggleDeviceRun(DeviceRun::Infield, L"Kyr:CalibrateMode2");
    else
        KyrCmdTools::excuteCmd(String(L"KyrCmd:VideoCalibrate"), true, kCommandWait);
    return Tam::CommandResult::Done;
}

CommandState KyrCmdWhiteBalanceHardware::state(Tam::StateContext& context)
{
    return guarded(
        context,
        [](CommandRequirements& need) {
            return deviceKnown(KyrCmdTools::kHandheldScanner, need) && CommandNeeds::noRunningWork(need);
        },
        [] { return deviceRunRuns(DeviceRun::WhiteBalance) ? CommandState::Pressed : CommandState::NotPressed; });
}

int KyrCmdWhiteBalanceHardware::run(Tam::StateContext&)
{
    const SmartPtr<UIState> ui = KyrStartup::uiState();
    if (!ui) return Tam::CommandResult::Done;
    ui->setUIStyle(kSimpleToolbar);
    // Any other device type falls through to Done with only the toolbar changed.
    if (ui->updateDeviceState(UIState::kQuery).type == KyrCmdTools::kHandheldScanner)
        toggleDeviceRun(DeviceRun::WhiteBalance, L"Kyr:WhiteBalanceHardware");
    return Tam::CommandResult::Done;
}

// ---- flash ---------------------------------------------------------------------------

int KyrCmdFlash::componentState(int mode)
{
    switch (mode) {
    case 1: return VgCaptureDevice::Automatic;
    case 2: return VgCaptureDevice::On;
    // Mode 0 and values outside 0 to 2 end here, so an unexpected stored option switches the flash
    // off.
    default: return VgCaptureDevice::Off;
    }
}

CommandState KyrCmdFlash::state(Tam::StateContext& context)
{
    // Unlike the calibration commands, this one needs a running recording, so it must not ask for
    // noRunningWork.
    return guarded(context, [](CommandRequirements& need) {
        const SmartPtr<UIState> ui = KyrStartup::uiState();
        return CommandNeeds::userInterfaceState(need) &&
               need(ui->updateDeviceState(UIState::kQuery).type == KyrCmdTools::kHandheldScanner,
                    "no hand-held scanner is connected") &&
               need(KyrCmdTools::recordingRuns(), "no recording runs");
    });
}

int KyrCmdFlash::run(Tam::StateContext&)
{
    const SmartPtr<Options> options = PluginServices::opts();
    if (!options) return Tam::CommandResult::Done;
    // Steps 0, 1, 2 and back to 0: from a stored 2 the sum 3 wraps to 0, which componentState
    // turns into Off. The option is stored before the device is looked for, so the mode advances
    // even when none is open.
    const int mode = (options->trackingFlashMode() + 1) % 3;
    options->trackingFlashMode(mode);
    if (const UIState::DeviceUse use = DeviceCommands::useOpenDevice())
        use.device()->command(VgCaptureDevice::Flash,
                              static_cast<VgCaptureDevice::ComponentState>(componentState(mode)));
    KyrCmdTools::updateFlashIcon();
    return Tam::CommandResult::Done;
}

// ---- camera type -------------------------------------------------------------------

CommandState KyrCmdCameraType::state(Tam::StateContext& context)
{
    return guarded(context, [&context](CommandRequirements& need) {
        // A negative camera type is how cameraType reports that the active viewer has none.
        return need(RenderTools::cameraType(context) >= 0, "no 3-D view is active");
    });
}

int KyrCmdCameraType::run(Tam::StateContext& context)
{
    if (RenderTools::cameraType(context) < 0) return Tam::CommandResult::Done;
    const int result =
        KyrCmdTools::excuteCmd(String(L"Camera3d:ToggleCameraPerspOrtho"), true, 10).value_or(Tam::CommandResult::Done);
    if (const SmartPtr<UIState> ui = KyrStartup::uiState()) ui->setUIStyle(kSimpleToolbar);
    return result;
}
