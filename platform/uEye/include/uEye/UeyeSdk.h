// The camera SDK of the scanner's USB cameras, as the plug-in uses it: named
// operations on camera handles. Every operation returns 0 on success and an
// SDK error code otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

namespace uEye {

using Handle = std::uint32_t;

// Result codes.
enum Result : int {
    kSuccess = 0,
    kNoSuccess = -1,
    kInvalidHandle = 1,
    kIoRequestFailed = 2,
    kCantOpenDevice = 3,
    kDeviceRemoved = 4,
    kNoImageMemory = 5,
    kTimedOut = 122,
    kInvalidParameter = 125,
    kNotSupported = 155,
};

struct SensorInfo {
    std::uint16_t sensorId = 0;
    char sensorName[32] = {};
    std::uint32_t maxWidth = 0;
    std::uint32_t maxHeight = 0;
};

struct CameraInfo {
    char serialNumber[12] = {};
    char id[20] = {};
};

// Pixel clock commands (size of the value in brackets).
enum PixelClockCommand : int {
    kPixelClockGetRange = 3, // three uint32: minimum, maximum, increment [12]
    kPixelClockGet = 5,      // uint32 [4]
    kPixelClockSet = 6,      // uint32 [4]
};

enum ExposureCommand : int {
    kExposureGet = 7,  // double ms [8]
    kExposureSet = 12, // double ms [8]
};

enum GammaCommand : int { kGammaSet = 1, kGammaGet = 2 };

enum AoiCommand : int {
    kAoiSetImage = 1,          // four int32: x, y, width, height [16]
    kAoiGetImage = 2,          // [16]
    kAoiSetAutoBrightness = 48 // [16]
};

// Device feature commands used by the plug-in ([4] each).
enum DeviceFeatureCommand : int {
    kFeatureLogMode = 13,
    kFeatureLogModeValue = 17,
    kFeatureLogModeGain = 21,
    kFeatureUsbPowerSave = 86,
};

// Input/output commands.
enum IoCommand : int {
    kIoGpioSetDirections = 5,  // uint32 mask [4]
    kIoGpioGetStates = 6,      // uint32: bit 0 GPIO 1, bit 1 GPIO 2 [4]
    kIoGpioSetStates = 7,      // uint32 [4]
    kIoFlashGetMinParams = 14, // FlashParams [8]
    kIoFlashSetParams = 18,    // FlashParams [8]
    kIoFlashGetMode = 19,      // uint32 [4]
    kIoFlashSetMode = 20,      // uint32 [4]
    kIoGpioGetConfig = 29,     // GpioConfiguration [64]
    kIoGpioSetConfig = 30,     // GpioConfiguration [64]
};

enum FlashMode : std::uint32_t {
    kFlashOff = 0,
    kFlashTriggerLowActive = 1,
    kFlashTriggerHighActive = 2,
    kFlashConstantHigh = 3,
    kFlashConstantLow = 4,
};

struct FlashParams {
    std::int32_t delayUs = 0;
    std::uint32_t durationUs = 0; // 0: the whole exposure
};

// Configuration record of one GPIO.
struct GpioConfiguration {
    std::uint32_t gpio = 0; // 1 or 2
    std::uint32_t capabilities = 0;
    std::uint32_t configuration = 0; // 1: input
    std::uint32_t state = 0;
    std::uint32_t reserved[12] = {};
};
static_assert(sizeof(GpioConfiguration) == 64);

enum ColorMode : int { kColorMono8 = 6, kColorRaw8 = 11 };
constexpr int kTriggerHardwareFallingEdge = 0x1001;
constexpr int kGainIgnore = -1;
// Gain queries: pass as the master argument, the value comes back as the result.
constexpr int kGainGetMaster = 0x8000, kGainGetRed = 0x8001, kGainGetGreen = 0x8002, kGainGetBlue = 0x8003;

// I2C register argument flags.
constexpr std::uint32_t kI2cTwoByteRegister = 0x10000000u;
constexpr std::uint32_t kI2cNoRegister = 0x20000000u;

// Capture status: a 64-byte head, then one counter per status code.
enum CaptureStatusCommand : int { kCaptureStatusReset = 1, kCaptureStatusGet = 2 };
struct CaptureStatus {
    std::uint8_t head[64] = {};
    std::uint32_t counters[256] = {};
};
static_assert(sizeof(CaptureStatus) == 1088);

class Sdk {
public:
    virtual ~Sdk() = default;

    // Enumeration and opening.
    virtual int getLibraryVersion(int& major, int& minor) = 0;
    virtual int getNumberOfCameras(int& count) = 0;
    // handle 0 opens the next free camera and returns its handle.
    virtual int initCamera(Handle* handle) = 0;
    virtual int exitCamera(Handle handle) = 0;
    virtual int getSensorInfo(Handle handle, SensorInfo& info) = 0;
    virtual int getCameraInfo(Handle handle, CameraInfo& info) = 0;
    virtual int readEeprom(Handle handle, int address, char* buffer, int count) = 0;
    virtual int getLastError(Handle handle, int& code, const char*& text) = 0;

    // Configuration.
    virtual int deviceFeature(Handle handle, int command, void* value, unsigned size) = 0;
    virtual int pixelClock(Handle handle, int command, void* value, unsigned size) = 0;
    virtual int getFrameTimeRange(Handle handle, double* minimum, double* maximum, double* increment) = 0;
    virtual int setExternalTrigger(Handle handle, int mode) = 0;
    virtual int setTriggerDelay(Handle handle, int delayUs) = 0;
    virtual int setColorMode(Handle handle, int mode) = 0;
    virtual int setColorCorrection(Handle handle, int mode, double* factor) = 0;
    // Gains 0..100; kGainIgnore keeps a value. A query code as master returns
    // that gain as the result instead of an error code.
    virtual int setHardwareGain(Handle handle, int master, int red, int green, int blue) = 0;
    virtual int gamma(Handle handle, int command, void* value, unsigned size) = 0;
    virtual int aoi(Handle handle, int command, void* value, unsigned size) = 0;
    virtual int exposure(Handle handle, int command, void* value, unsigned size) = 0;
    virtual int setTimeout(Handle handle, int mode, unsigned value) = 0;
    // Automatic-control parameter (codes 0x8000...): value in or out, second value may be null.
    virtual int setAutoParameter(Handle handle, int parameter, double* value, double* value2) = 0;
    // Gain option word, set to 0 after the gain settings.
    virtual int setGainOption(Handle handle, int value) = 0;

    // Image memory.
    virtual int allocImageMem(Handle handle, int width, int height, int bitsPerPixel, char** memory, int* id) = 0;
    virtual int setImageMem(Handle handle, char* memory, int id) = 0;
    virtual int freeImageMem(Handle handle, char* memory, int id) = 0;
    virtual int getImageMem(Handle handle, void** memory) = 0;

    // Capture.
    virtual int freezeVideo(Handle handle, int wait) = 0;
    virtual int forceTrigger(Handle handle) = 0;
    virtual int captureFinished(Handle handle, int* finished) = 0;
    virtual int captureStatus(Handle handle, int command, void* value, unsigned size) = 0;

    // Digital inputs and outputs, flash.
    virtual int io(Handle handle, int command, void* value, unsigned size) = 0;

    // I2C: device address (8-bit form), register with flags, data, byte count.
    virtual int writeI2C(Handle handle, int device, std::uint32_t registerArg, std::uint8_t* data, int count) = 0;
    virtual int readI2C(Handle handle, int device, std::uint32_t registerArg, std::uint8_t* data, int count) = 0;
};

// The SDK of this process.
Sdk& sdk();

} // namespace uEye
