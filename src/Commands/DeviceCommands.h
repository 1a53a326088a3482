// The device and calibration commands of the connected capture device (the
// hand-held scanner is the device of type 300):
//
//   "KyrCmd:Calibrate"               the scanner's in-field calibration ("Kyr:CalibrateMode2"),
//                                    or, pressed while it runs, its stop (status 0x9807);
//                                    any other device: "KyrCmd:VideoCalibrate"
//   "KyrCmd:WhiteBalanceHardwareCmd" the same toggle for "Kyr:WhiteBalanceHardware";
//                                    nothing for another device
//   "KyrCmd:Calibration..."          store, restore, delete the user or factory calibration
//                                    in the device memory, or format it (KyrCmdCalibrationManage)
//   "KyrCmd:Flash"                   cycles the flash off, automatic, on during a recording
//   "KyrCmd:CameraType"              the active 3-D view's perspective or orthographic camera
//
// Deleting or formatting asks first; whatever erases the factory calibration
// (its delete, the format) asks a second time, naming it, and does nothing
// unless both answers are Yes. While a calibration-memory command runs the
// busy flag (calibrationManagementBusy) is set: the calibration-memory, the
// EEPROM viewer and the record commands are disabled.
// Threads: the user-interface thread; the calibration-memory commands run
// their transfer synchronously on the thread that executes them, holding a
// use of the device (no lock) that closing the device waits for.
#pragma once

#include "src/Commands/KyrCmd.h"

#include "src/Devices/UIState.h"
#include "src/Devices/VgOrvandineBaseMemory.h"

#include <cstdint>

class VgCaptureDevice;

namespace DeviceCommands {

// The string ids of the progress texts and of the questions before erasing.
constexpr std::uint32_t kWriteText = 53048;
constexpr std::uint32_t kLoadText = 53049;
constexpr std::uint32_t kDeleteText = 53050;
constexpr std::uint32_t kFormatText = 53129;
constexpr std::uint32_t kEraseQuestion = 53249;
constexpr std::uint32_t kFactoryEraseQuestion = 53250;
constexpr std::uint32_t kFormatQuestion = 53251;

// The progress callback of a transfer text (null for the format, which has
// none): it posts "pie:" with the text filled with the kilobytes done and in
// total when the transfer is complete or the bytes done are a multiple of 100.
using TransferCallback = VgOrvandineBaseMemory::Callback;
TransferCallback transferCallback(std::uint32_t textId);

// The open capture's device, null when none; for a test of its presence
// (closing may delete it at any time).
VgCaptureDevice* openDevice();
// A use of the open capture's device that closing waits for (UIState::DeviceUse).
UIState::DeviceUse useOpenDevice();

} // namespace DeviceCommands

class KyrCmdCalibrationManage : public KyrCmd {
public:
    // operation: 0x01 store, 0x02 restore, 0x04 delete, with 0x10 the factory
    // or 0x20 the user calibration; 0x100000 formats the device memory.
    KyrCmdCalibrationManage(const wchar_t* token, std::uint32_t operation, std::uint32_t progressTextId);
    std::uint32_t progressTextId() const { return m_progressTextId; }
    std::uint32_t operation() const { return m_operation; }

    // The user-interface state, the scanner's capture open, no recording, no
    // post-processing, the busy flag clear.
    CommandState state(Tam::StateContext& context) override;
    // Runs the operation on the open device with its progress; a failure is
    // reported as 0x9810 with the token and the device's ident.
    int execute(Tam::StateContext& context) override;

    // Whether the operation erases data, and whether it erases the factory calibration.
    bool erases() const;
    bool erasesFactory() const;

private:
    // The questions before an erase; true when it may go on.
    bool confirmed(const Vek_1_1::String& ident) const;

    std::uint32_t m_progressTextId;
    std::uint32_t m_operation;
};

class KyrCmdCalibrate : public KyrCmdOnUIThread {
public:
    KyrCmdCalibrate() : KyrCmdOnUIThread(L"KyrCmd:Calibrate") {}
    // Shown pressed while the open device's in-field calibration runs.
    CommandState state(Tam::StateContext& context) override;

protected:
    int run(Tam::StateContext& context) override;
};

class KyrCmdWhiteBalanceHardware : public KyrCmdOnUIThread {
public:
    KyrCmdWhiteBalanceHardware() : KyrCmdOnUIThread(L"KyrCmd:WhiteBalanceHardwareCmd") {}
    // Shown pressed while the open device's white balance runs.
    CommandState state(Tam::StateContext& context) override;

protected:
    int run(Tam::StateContext& context) override;
};

class KyrCmdFlash : public KyrCmdOnUIThread {
public:
    KyrCmdFlash() : KyrCmdOnUIThread(L"KyrCmd:Flash") {}
    // The device component state of a flash mode: 4 off (0 and any unknown
    // mode), 5 automatic (1), 3 on (2).
    static int componentState(int mode);
    // The scanner recording.
    CommandState state(Tam::StateContext& context) override;

protected:
    // The next mode (off, automatic, on, off ...) into "trackingFlashMode",
    // sent to an open device, then the button's icon.
    int run(Tam::StateContext& context) override;
};

class KyrCmdCameraType : public KyrCmdOnUIThread {
public:
    KyrCmdCameraType() : KyrCmdOnUIThread(L"KyrCmd:CameraType") {}
    // The active viewer is a 3-D view with a camera type (RenderTools::cameraType).
    CommandState state(Tam::StateContext& context) override;

protected:
    // "Camera3d:ToggleCameraPerspOrtho" on it, then the simple toolbar; nothing
    // happens without such a view (or when the host lacks the command).
    int run(Tam::StateContext& context) override;
};
