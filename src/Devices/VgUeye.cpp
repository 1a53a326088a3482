/*
 * Opens and configures the scanner's uEye cameras and drives the laser projector, LED and GPIO
 * lines through them. initCamera identifies a camera from its EEPROM text, applies the infrared or
 * colour settings and then, depending on the role letter, registers it as one of three static
 * master cameras. The projector and LED switches work on the registered laser and flash masters,
 * so those cameras must be initialised first. An SDK call that fails ends the running operation
 * and shows in its return value.
 */
#include "src/Devices/VgUeye.h"

#include "src/Base/VgLogging.h"
#include "src/Devices/Potentiometer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

// Every failing SDK call is logged with its code and ends the operation.
#define KYR_UEYE_CALL(expr)                                                                                            \
    do {                                                                                                               \
        if (const int kyrRc = (expr); kyrRc != uEye::kSuccess) {                                                       \
            KYR_LOG(1000, L" IS_ call failed (%d)", kyrRc);                                                           \
            return false;                                                                                              \
        }                                                                                                              \
    } while (0)

// These are copies taken during initCamera. Later changes to the caller's VgUeyeCamera, such as a
// new handle, do not reach them until the camera is initialised again.
VgUeyeCamera VgUeye::masterCam;
VgUeyeCamera VgUeye::laserMasterCam;
VgUeyeCamera VgUeye::flashMasterCam;

// Makes no SDK call, so the outputs are not switched off here. Stop the projector and the LED
// first, while their handles are still known.
void VgUeye::resetMasterCameras()
{
    masterCam = laserMasterCam = flashMasterCam = VgUeyeCamera{};
}

namespace {
constexpr std::uint32_t kMaxLaserPulseUs = 9500;
constexpr std::uint32_t kMasterFlashDurationUs = 500;
constexpr std::uint32_t kFlashMasterDurationUs = 10000;

// A hash cut to 32 bits, not the system's thread number. It is fit for comparing with another
// result of this function, though two threads could in principle share a value.
std::uint32_t currentThreadId()
{
    return static_cast<std::uint32_t>(std::hash<std::thread::id>()(std::this_thread::get_id()));
}

// Command 1 switches the output on, 2 inverts its current state and any other number switches it
// off.
int ledBit(int command, bool current)
{
    if (command == 1)
        return 1;
    if (command == 2)
        return current ? 0 : 1;
    return 0;
}
} // namespace

bool VgUeye::isIrCamera(const VgUeyeCamera& cam)
{
    return cam.sensorInfo.sensorId == 0x200 || cam.sensorInfo.sensorId == 0x64;
}

bool VgUeye::isColorCamera(const VgUeyeCamera& cam)
{
    return cam.sensorInfo.sensorId == 0x67 || cam.sensorInfo.sensorId == 0x55;
}

// Expects text such as "TARQ_OV AB123 L H S", which gives model AB, serial 123, position L, the
// high flag set and role S. All five fields must match; otherwise cam is left unchanged.
bool VgUeye::parseEepromIdent(VgUeyeCamera& cam, const char* ident)
{
    // The %2c conversion writes no terminator, so the zeroed third byte ends the string.
    char model[3] = {};
    int serial = 0;
    char position = 0, high = 0, role = 0;
    if (!ident || std::sscanf(ident, "TARQ_OV %2c%d %c %c %c", model, &serial, &position, &high, &role) != 5)
        return false;
    std::memset(cam.model, 0, sizeof cam.model);
    std::memcpy(cam.model, model, 2);
    cam.serial = serial;
    cam.positionLetter = position;
    cam.highFlag = high == 'H';
    cam.roleLetter = role;
    return true;
}

// The order matters: the sensor id read first selects the infrared or colour set-up, and that
// set-up allocates the image buffer which is activated near the end. The role letter comes from
// the EEPROM, so it has to be parsed before a master is chosen.
bool VgUeye::initCamera(VgUeyeCamera& cam, int usbGeneration, const VgUeyeOptions& options)
{
    uEye::Sdk& sdk = uEye::sdk();
    cam.handle = 0;
    cam.serial = 0;
    if (const int rc = sdk.initCamera(&cam.handle); rc != uEye::kSuccess) {
        KYR_LOG(1000, L" is_InitCamera failed (%d)", rc);
        return false;
    }
    cam.openingThread = currentThreadId();
    KYR_UEYE_CALL(sdk.getCameraInfo(cam.handle, cam.cameraInfo));
    KYR_UEYE_CALL(sdk.getSensorInfo(cam.handle, cam.sensorInfo));

    // One byte more than is read, so the text stays terminated even if all 64 bytes are in use.
    char ident[65] = {};
    KYR_UEYE_CALL(sdk.readEeprom(cam.handle, 0, ident, 64));
    if (!parseEepromIdent(cam, ident)) {
        KYR_LOG(1000, L"camera %X %hs: parsing EEPROM data '%hs' failed", cam.sensorInfo.sensorId,
                cam.cameraInfo.serialNumber, ident);
        cam.serial = 0;
        return false;
    }
    std::uint32_t one = 1;
    KYR_UEYE_CALL(sdk.deviceFeature(cam.handle, uEye::kFeatureUsbPowerSave, &one, 4));
    KYR_LOG(1000, L"detected Orvandine %hs%06d camera: %hc %hc %hc %X %hs ", cam.model, cam.serial, cam.positionLetter,
            cam.highFlag ? 'H' : 'N', cam.roleLetter, cam.sensorInfo.sensorId, cam.cameraInfo.serialNumber);

    if (isIrCamera(cam)) {
        if (!setUpInfrared(cam, usbGeneration, options))
            return false;
    } else if (isColorCamera(cam)) {
        if (!setUpColour(cam, usbGeneration, options))
            return false;
    }

    // The trigger master also carries the laser safety check: a scanner whose
    // laser limits cannot be confirmed is not used.
    switch (cam.roleLetter) {
    case 'F': setFlashMaster(cam); break;
    case 'L': setLaserMaster(cam); break;
    case 'S':
        if (!setMaster(cam)) {
            KYR_LOG(1, L"camera %hs%06d: laser safety set-up failed, camera not initialised", cam.model, cam.serial);
            return false;
        }
        break;
    default: break;
    }

    // Only the infrared and colour set-ups allocate a buffer, so a camera with another sensor id
    // that arrives without one ends here.
    if (!cam.imageMemory)
        return false;
    KYR_UEYE_CALL(sdk.setImageMem(cam.handle, cam.imageMemory, cam.imageMemoryId));
    // Left, top, width and height: the area covers the full sensor and so matches the size of the
    // allocated buffer.
    std::int32_t rect[4] = {0, 0, static_cast<std::int32_t>(cam.sensorInfo.maxWidth),
                            static_cast<std::int32_t>(cam.sensorInfo.maxHeight)};
    KYR_UEYE_CALL(sdk.aoi(cam.handle, uEye::kAoiSetImage, rect, sizeof rect));
    double exposureMs = 1.0;
    KYR_UEYE_CALL(sdk.exposure(cam.handle, uEye::kExposureSet, &exposureMs, sizeof exposureMs));
    KYR_UEYE_CALL(sdk.setTimeout(cam.handle, 0, 1000));
    return true;
}

// Eight bits per pixel suit both modes in use, kColorMono8 and kColorRaw8. A colour mode with more
// bits would need a larger buffer here.
bool VgUeye::allocateImageMemory(VgUeyeCamera& cam)
{
    KYR_UEYE_CALL(uEye::sdk().allocImageMem(cam.handle, static_cast<int>(cam.sensorInfo.maxWidth),
                                            static_cast<int>(cam.sensorInfo.maxHeight), 8, &cam.imageMemory,
                                            &cam.imageMemoryId));
    return true;
}

bool VgUeye::setUpInfrared(VgUeyeCamera& cam, int usbGeneration, const VgUeyeOptions& options)
{
    uEye::Sdk& sdk = uEye::sdk();
    // Only the value 20 selects the options ending in 20; each other generation uses those ending
    // in 30.
    const int pixelClock = usbGeneration == 20 ? options.pixelClockIR20 : options.pixelClockIR30;
    if (!adjustPixelClock(cam, pixelClock, options.fpsIR))
        return false;
    KYR_UEYE_CALL(sdk.setExternalTrigger(cam.handle, uEye::kTriggerHardwareFallingEdge));
    KYR_UEYE_CALL(sdk.setColorMode(cam.handle, uEye::kColorMono8));
    if (!allocateImageMemory(cam))
        return false;
    auto mode = static_cast<std::uint32_t>(options.irLogMode);
    KYR_UEYE_CALL(sdk.deviceFeature(cam.handle, uEye::kFeatureLogMode, &mode, 4));
    // The value and gain options are sent only in log mode 2; in other modes they have no effect.
    if (options.irLogMode == 2) {
        auto value = static_cast<std::uint32_t>(options.irLogModeValue);
        auto gain = static_cast<std::uint32_t>(options.irLogModeGain);
        KYR_UEYE_CALL(sdk.deviceFeature(cam.handle, uEye::kFeatureLogModeValue, &value, 4));
        KYR_UEYE_CALL(sdk.deviceFeature(cam.handle, uEye::kFeatureLogModeGain, &gain, 4));
    }
    return true;
}

bool VgUeye::setUpColour(VgUeyeCamera& cam, int usbGeneration, const VgUeyeOptions& options)
{
    uEye::Sdk& sdk = uEye::sdk();
    const int pixelClock = usbGeneration == 20 ? options.pixelClockColor20 : options.pixelClockColor30;
    if (!adjustPixelClock(cam, pixelClock, options.fpsRGB))
        return false;
    // Raw mode delivers one unconverted 8-bit sample per pixel, so turning it into colour is left
    // to the reader of the buffer.
    KYR_UEYE_CALL(sdk.setColorMode(cam.handle, uEye::kColorRaw8));
    KYR_UEYE_CALL(sdk.setExternalTrigger(cam.handle, uEye::kTriggerHardwareFallingEdge));
    if (!allocateImageMemory(cam))
        return false;
    double factor = 1.0;
    KYR_UEYE_CALL(sdk.setColorCorrection(cam.handle, 4, &factor));
    KYR_UEYE_CALL(sdk.setHardwareGain(cam.handle, uEye::kGainIgnore, options.redGain, options.greenGain,
                                      options.blueGain));
    std::int32_t gamma = options.rgbGamma;
    KYR_UEYE_CALL(sdk.gamma(cam.handle, uEye::kGammaSet, &gamma, sizeof gamma));
    return true;
}

// Lowers the pixel clock step by step until the fastest frame rate it allows is no higher than
// fps. If even the slowest clock tried is too fast, that clock stays set and the result is still
// true.
bool VgUeye::adjustPixelClock(VgUeyeCamera& cam, int pixelClock, double fps)
{
    uEye::Sdk& sdk = uEye::sdk();
    std::uint32_t range[3] = {};
    KYR_UEYE_CALL(sdk.pixelClock(cam.handle, uEye::kPixelClockGetRange, range, sizeof range));
    // An increment of 0 is raised to 1, or the loop below could repeat the same clock forever.
    // Signed values let the candidate drop below the minimum without wrapping to a huge number.
    const long minimum = range[0], maximum = range[1], increment = std::max<long>(range[2], 1);
    long candidate = std::clamp<long>(pixelClock, minimum, maximum);
    double minFrame = 0.0, maxFrame = 0.0, frameIncrement = 0.0;
    // The frame time range is read after each change because it depends on the clock. A shortest
    // frame time of 0.02 s means 50 frames per second, so with fps at 30 the next lower clock is
    // tried. The body runs at least once, so a clock is set in any case.
    do {
        auto value = static_cast<std::uint32_t>(candidate);
        KYR_UEYE_CALL(sdk.pixelClock(cam.handle, uEye::kPixelClockSet, &value, sizeof value));
        KYR_UEYE_CALL(sdk.getFrameTimeRange(cam.handle, &minFrame, &maxFrame, &frameIncrement));
        candidate -= increment;
    } while (1.0 / minFrame > fps && candidate >= minimum);
    // Read back for the log, because candidate has already been lowered past the clock that was
    // set last.
    std::uint32_t inUse = 0;
    KYR_UEYE_CALL(sdk.pixelClock(cam.handle, uEye::kPixelClockGet, &inUse, sizeof inUse));
    KYR_LOG(1000, L"%hs: Frame time %f/%f pixel clock %d fps %f", cam.sensorInfo.sensorName, minFrame, maxFrame,
            static_cast<int>(inUse), fps);
    return true;
}

// Sets the flash output and the LED power, then checks the laser potentiometers. Trouble with the
// LED potentiometer is only logged, but an unreadable laser potentiometer or a bad limit pair
// returns false, and initCamera then rejects the camera.
bool VgUeye::setMaster(VgUeyeCamera& cam)
{
    masterCam = cam;
    uEye::Sdk& sdk = uEye::sdk();
    uEye::FlashParams params{0, kMasterFlashDurationUs};
    KYR_UEYE_CALL(sdk.io(cam.handle, uEye::kIoFlashSetParams, &params, sizeof params));
    std::uint32_t mode = uEye::kFlashTriggerLowActive;
    KYR_UEYE_CALL(sdk.io(cam.handle, uEye::kIoFlashSetMode, &mode, sizeof mode));

    const Potentiometer led(cam.handle, 0xA8, "led power potentiometer");
    std::uint8_t ivr0 = 0, ivr1 = 0;
    const bool ledRead = led.readIVR(ivr0, ivr1);
    KYR_LOG(1000, L" LED power IVR0: %d  IVR1: %d", ivr0, ivr1);
    // The larger of the two stored values goes first, whatever their order on the chip: 40 and 90
    // are written as 90 and 40.
    const bool ledWrite = ledRead && led.writeWR(std::max(ivr0, ivr1), std::min(ivr0, ivr1));
    std::uint8_t wr0 = 0, wr1 = 0;
    if (ledRead && ledWrite && led.readWR(wr0, wr1))
        KYR_LOG(1000, L" switched on LED to %d from %d", wr0, wr1);
    else
        KYR_LOG(1, L"LED power read IVR: %s write WR: %s", ledRead ? L"OK" : L"FAILED", ledWrite ? L"OK" : L"FAILED");

    const Potentiometer laser(cam.handle, 0xA6, "laser power potentiometer");
    // The values themselves are not used; the read only proves that the laser potentiometer
    // answers.
    if (!laser.readIVR(ivr0, ivr1)) {
        KYR_LOG(1, L"Laser Power read access failed  IVR: %s", L"FAILED");
        return false;
    }
    const Potentiometer limits(cam.handle, 0xAC, "laser limits potentiometer");
    std::uint8_t low = 0, high = 0;
    // The first limit must be strictly below the second, so an equal pair such as 0 and 0 is
    // refused as well.
    if (!limits.readIVR(low, high) || low >= high) {
        KYR_LOG(1, L"Unexpected result in laser safety check, laser limits - ivr %d %d STOP", low, high);
        return false;
    }
    return true;
}

// Starts with the shortest delay the camera supports and a duration of 0; setLaserDuration later
// writes the real pulse length. The parameters are set before the mode, so the output is not
// enabled with older ones.
bool VgUeye::setLaserMaster(VgUeyeCamera& cam)
{
    laserMasterCam = cam;
    uEye::Sdk& sdk = uEye::sdk();
    uEye::FlashParams minimum;
    KYR_UEYE_CALL(sdk.io(cam.handle, uEye::kIoFlashGetMinParams, &minimum, sizeof minimum));
    uEye::FlashParams params{minimum.delayUs, 0};
    KYR_UEYE_CALL(sdk.io(cam.handle, uEye::kIoFlashSetParams, &params, sizeof params));
    return setFlashMode(cam, uEye::kFlashTriggerHighActive);
}

// Sets only delay and duration. The flash mode is left as it is, so the LED is switched by
// startLED, stopLED or switchLED.
bool VgUeye::setFlashMaster(VgUeyeCamera& cam)
{
    flashMasterCam = cam;
    uEye::Sdk& sdk = uEye::sdk();
    uEye::FlashParams minimum;
    KYR_UEYE_CALL(sdk.io(cam.handle, uEye::kIoFlashGetMinParams, &minimum, sizeof minimum));
    uEye::FlashParams params{minimum.delayUs, kFlashMasterDurationUs};
    KYR_UEYE_CALL(sdk.io(cam.handle, uEye::kIoFlashSetParams, &params, sizeof params));
    return true;
}

// Fits the laser pulse to the exposure time, less the camera's minimum delay. It needs a laser
// master, as it works on laserMasterCam.
bool VgUeye::setLaserDuration(double exposureMs)
{
    uEye::Sdk& sdk = uEye::sdk();
    uEye::FlashParams minimum;
    KYR_UEYE_CALL(sdk.io(laserMasterCam.handle, uEye::kIoFlashGetMinParams, &minimum, sizeof minimum));
    // Signed: an exposure shorter than the minimum delay must not wrap to a
    // huge pulse (which the 9500 us cap would then turn into the longest one).
    const long long pulse = static_cast<long long>(exposureMs * 1000.0) - minimum.delayUs;
    // Used for the log only, where a negative pulse is shown as 0.
    const std::uint32_t shown = pulse > 0 ? static_cast<std::uint32_t>(pulse) : 0;
    KYR_LOG(1000, L" min delay: %d min duration %u  --- %u ", minimum.delayUs, minimum.durationUs, shown);
    // With a minimum delay of 20 us and a minimum duration of 50 us, an exposure of 5 ms gives
    // 4980 us, 12 ms gives 11980 and is capped to 9500, and 0.05 ms gives 30, so the minimum of 50
    // is used.
    std::uint32_t duration = minimum.durationUs;
    if (pulse > static_cast<long long>(minimum.durationUs))
        duration = static_cast<std::uint32_t>(std::min<long long>(pulse, kMaxLaserPulseUs));
    uEye::FlashParams params{minimum.delayUs, duration};
    KYR_UEYE_CALL(sdk.io(laserMasterCam.handle, uEye::kIoFlashSetParams, &params, sizeof params));
    return true;
}

bool VgUeye::setFlashMode(const VgUeyeCamera& cam, std::uint32_t mode)
{
    KYR_UEYE_CALL(uEye::sdk().io(cam.handle, uEye::kIoFlashSetMode, &mode, sizeof mode));
    return true;
}

// Reads the mode first and writes only if the state has to change, so repeated calls with the same
// value cost one read and do not set the mode again.
bool VgUeye::switchFlash(const VgUeyeCamera& cam, bool on)
{
    std::uint32_t mode = 0;
    KYR_UEYE_CALL(uEye::sdk().io(cam.handle, uEye::kIoFlashGetMode, &mode, sizeof mode));
    const bool lit = (mode & 2u) != 0;
    if (on && !lit)
        return setFlashMode(cam, uEye::kFlashTriggerHighActive);
    if (!on && lit)
        return setFlashMode(cam, uEye::kFlashOff);
    return true;
}

// The start and stop calls write the mode without looking at the current one; the switch calls go
// through switchFlash and check it first.
bool VgUeye::startProjector() { return setFlashMode(laserMasterCam, uEye::kFlashTriggerHighActive); }
bool VgUeye::stopProjector() { return setFlashMode(laserMasterCam, uEye::kFlashOff); }
bool VgUeye::switchProjector(bool on) { return switchFlash(laserMasterCam, on); }
bool VgUeye::startLED() { return setFlashMode(flashMasterCam, uEye::kFlashTriggerHighActive); }
bool VgUeye::stopLED() { return setFlashMode(flashMasterCam, uEye::kFlashOff); }
bool VgUeye::switchLED(bool on) { return switchFlash(flashMasterCam, on); }

bool VgUeye::initLEDCam(VgUeyeCamera& cam)
{
    uEye::Sdk& sdk = uEye::sdk();
    std::uint32_t directions = 3;
    KYR_UEYE_CALL(sdk.io(cam.handle, uEye::kIoGpioSetDirections, &directions, sizeof directions));
    // Drives both outputs high and then low, so they end switched off. A write is skipped if the
    // lines already have the wanted state.
    for (std::uint32_t wanted : {3u, 0u}) {
        std::uint32_t states = 0;
        KYR_UEYE_CALL(sdk.io(cam.handle, uEye::kIoGpioGetStates, &states, sizeof states));
        if (states != wanted)
            KYR_UEYE_CALL(sdk.io(cam.handle, uEye::kIoGpioSetStates, &wanted, sizeof wanted));
    }
    return true;
}

// Note the parameter order: output2 comes first, but it is bit 1 of the GPIO state, while output1
// is bit 0. The current state is read because command 2 inverts it.
bool VgUeye::setLEDCam(VgUeyeCamera& cam, int output2, int output1)
{
    uEye::Sdk& sdk = uEye::sdk();
    std::uint32_t states = 0;
    KYR_UEYE_CALL(sdk.io(cam.handle, uEye::kIoGpioGetStates, &states, sizeof states));
    std::uint32_t wanted = static_cast<std::uint32_t>(ledBit(output1, states & 1u)) |
                           static_cast<std::uint32_t>(ledBit(output2, states & 2u)) << 1;
    if (wanted != states)
        KYR_UEYE_CALL(sdk.io(cam.handle, uEye::kIoGpioSetStates, &wanted, sizeof wanted));
    return true;
}

// The last two decimal digits are the command for output2, the two before them that for output1.
// Code 102 gives output2 = 2 and output1 = 1: bit 1 is inverted and bit 0 is switched on.
bool VgUeye::setLEDCam(VgUeyeCamera& cam, int code)
{
    return setLEDCam(cam, code % 100, code / 100 % 100);
}

bool VgUeye::setButtonCamera(VgUeyeCamera& cam)
{
    uEye::Sdk& sdk = uEye::sdk();
    uEye::GpioConfiguration config;
    // The pin number has to be in the structure before the read, as it tells the SDK which pin is
    // meant. Reading first keeps the other settings when the configuration is written back.
    config.gpio = 1;
    KYR_UEYE_CALL(sdk.io(cam.handle, uEye::kIoGpioGetConfig, &config, sizeof config));
    config.configuration = 1;
    KYR_UEYE_CALL(sdk.io(cam.handle, uEye::kIoGpioSetConfig, &config, sizeof config));
    return true;
}

// Returns 1 if the lowest GPIO line is high, 2 if it is low and 0 if the state could not be read,
// so a failure differs from both levels.
int VgUeye::readIoValue(const VgUeyeCamera& cam)
{
    std::uint32_t states = 0;
    if (uEye::sdk().io(cam.handle, uEye::kIoGpioGetStates, &states, sizeof states) != uEye::kSuccess)
        return 0;
    return (states & 1u) ? 1 : 2;
}

void VgUeye::printUeyeErrorDetails(const uEye::CaptureStatus& status, int cameraIndex)
{
    // The codes index the counters directly, and counters at zero are logged too.
    for (int code : {0xA2, 0xA3, 0xA5, 0xB2, 0xB4, 0xC7, 0xD6})
        KYR_LOG(1, L" error cam %d %X: %d", cameraIndex, code, static_cast<int>(status.counters[code]));
}
