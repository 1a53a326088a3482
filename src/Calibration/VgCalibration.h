// One device calibration of the hand-held scanner from start to finish
// (doCalibration): the calibration capture is opened on a recording or on the
// live scanner as the calibration type asks, the scanner's flash switched on,
// a calibration header (host version, date, operator, serial number) handed
// with the type to the device's `calibrate`, and the result code's message, or
// the device's own text, shown to the user. The calibration commands run it
// (src/Plugin/CalibrationCommands.h).
//
// One calibration at a time: a run holds the process-wide run guard from its
// start to its end (CalibrationRunGuard); a second request while one runs is
// refused with a message and does nothing, and so is one while the
// interactive video calibration runs. The calibration capture is published
// to "Kyr::CalibrateStop" (stopDeviceCalibration) under a lock, and no run
// destroys a capture while the stop or the enabled rule reads it.
//
// Threads: doCalibration runs on its caller's thread and returns when the
// calibration, its message and its clean-up are done. The queries and
// stopDeviceCalibration may be called from any thread.
#pragma once

#include "src/Base/LocalTime.h"
#include "src/Calibration/CalibrationResult.h"
#include "src/Devices/VgVideoCapture.h"

#include "KyrDevice/VgCaptureDevice.h"
#include "TamLib/AttrContainer.h"
#include "VekBase/SmartPtr.h"
#include "VekBase/String.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace CalibrationType {
constexpr int FactoryCamera = 0;
constexpr int ProjectorPattern = 1;
constexpr int Infield = 2;
constexpr int ProjectorRecalibration = 3;
constexpr int FocusAdjustment = 5;
constexpr int WhiteBalance = 10;
constexpr int TestLoop = 999;
// What "Kyr:CalibrateDevice" writes into "OrvandineCalibrationMode"; no
// calibration of the scanner has this type.
constexpr int Device = 100;
} // namespace CalibrationType

// String ids of the messages (the plug-in's string table).
namespace CalibrationText {
constexpr unsigned NoDevice = 52005;
constexpr unsigned Success = 53230;
constexpr unsigned Stopped = 53231;
constexpr unsigned ColourCameraInaccurate = 53232;
constexpr unsigned SavingFailed = 53233;
constexpr unsigned EndOfCaptureFile = 53234;
constexpr unsigned Failed = 53235;
constexpr unsigned DetectingDevices = 53236;
constexpr unsigned ManualQuestion = 53237;
constexpr unsigned RunsAlready = 53238;
} // namespace CalibrationText

// Where the capture of a calibration type comes from.
struct CaptureOpening {
    enum class Source { None, Recording, Device };
    Source source = Source::None;
    Vek_1_1::String recording{L""}; // Source::Recording
    int deviceId = 0;               // Source::Device: 300 the scanner, 301 the scanner with its default calibration
};

// Types 0, 1 and 2 play `cameraCalibrationFile` when it is not empty, else
// open the scanner (301 for type 0, 300 for 1 and 2); 3 and 5 the scanner
// (300); 10 and 999 play `testloopFile` when it is not empty, else 300; any
// other type opens nothing.
CaptureOpening captureOpeningFor(int type, const Vek_1_1::String& cameraCalibrationFile,
                                 const Vek_1_1::String& testloopFile);

// The reservation of the one calibration that may run. Released when the
// last owner drops it.
class CalibrationRunGuard {
public:
    // The reservation; empty while another run holds it or the interactive
    // video calibration runs.
    static std::shared_ptr<CalibrationRunGuard> tryAcquire();
    // Whether a run holds it now.
    static bool held();
    // Waits until no run holds it; false when `timeout` passed first.
    static bool waitUntilFree(std::chrono::milliseconds timeout);

    ~CalibrationRunGuard();
    CalibrationRunGuard(const CalibrationRunGuard&) = delete;
    CalibrationRunGuard& operator=(const CalibrationRunGuard&) = delete;

private:
    CalibrationRunGuard() = default;
};

// What a run reaches outside; empty members take the defaults. Tests
// replace them (setCalibrationHooks); the plug-in uses the defaults.
struct CalibrationHooks {
    // Opens the capture on the scanner (`deviceId`) or a recording; empty:
    // VgVideoCapture::open.
    std::function<bool(VgVideoCapture& capture, int deviceId)> openDevice;
    std::function<bool(VgVideoCapture& capture, const Vek_1_1::String& recording)> openRecording;
    // The clock of "DateOfCalibration"; empty: the system clock.
    KyrTime::WallClock clock;
    // The operator's user name; empty, or nothing answered: "unknown".
    std::function<std::optional<Vek_1_1::String>()> userName;
};
void setCalibrationHooks(CalibrationHooks hooks);

// Runs one calibration of `type`; `input` may be empty. With `guard` the run
// takes over that reservation, else it reserves itself. False when it was
// refused because another calibration runs (the user is told); true once it
// ran, whatever its result.
bool doCalibration(VgCaptureDevice::CalibrationType type, Vek_1_1::SmartPtr<const Tam::AttrContainer> input,
                   std::shared_ptr<CalibrationRunGuard> guard = nullptr);

// Tells the user that a calibration of `type` was refused because another runs.
void reportCalibrationRefused(int type);

// The result code of the last run that reached the device (-1 before any);
// for logs and tests.
int lastCalibrationResult();

// The calibration capture exists and is open (the enabled rule of
// "Kyr::CalibrateStop"). Never blocks: false while a run is opening it.
bool calibrationCaptureOpen();
// "Kyr::CalibrateStop": asks the calibration capture's device to stop, then
// sets the shared progress status to the user-stop code 0x9807.
void stopDeviceCalibration();

// The header container: "QUARNVersion", "DateOfCalibration" and
// "CalibrationOperator" (String attributes).
Vek_1_1::SmartPtr<Tam::AttrContainer> createCalibrationHeader();
// The message of a result code, `ident` filled in where the text names it.
Vek_1_1::String calibrationResultText(CalibrationResult result, const Vek_1_1::String& ident);
void showCalibrationResult(CalibrationResult result, const Vek_1_1::String& ident);
