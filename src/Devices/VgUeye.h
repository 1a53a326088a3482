// Camera control of the scanner's three USB cameras: opening and
// configuring one camera, recognising its part of the scanner from its own
// EEPROM, and switching the outputs that trigger the cameras, fire the laser
// projector and the flash LEDs, or drive the status LEDs.
#pragma once

#include "uEye/UeyeSdk.h"

#include <cstdint>

struct VgUeyeCamera {
    std::uint32_t handle = 0; // 0 before opening: open the next free camera
    uEye::SensorInfo sensorInfo;
    uEye::CameraInfo cameraInfo;
    std::int32_t serial = 0; // from the ident text; 0 when it does not parse
    char model[12] = {};     // the two model letters
    char* imageMemory = nullptr;
    std::int32_t imageMemoryId = 0;
    std::uint32_t openingThread = 0;
    bool highFlag = false;    // mounted upside down: infrared images are turned by 180 degrees
    char roleLetter = 0;      // 'S' trigger master, 'L' laser master, 'F' flash master
    char positionLetter = 0;  // 'C' colour camera, 'R' the camera the device puts first
};

// Option values camera set-up reads; defaults and keys as the options store them.
struct VgUeyeOptions {
    int pixelClockIR20 = 13;      // "PixelClockIR20"
    int pixelClockIR30 = 11;      // "PixelClockIR30"
    double fpsIR = 8.0;           // "OrvandineFPSIR"
    int irLogMode = 3;            // "IRLogMode"
    int irLogModeValue = 0;       // "IRLogModeValue"
    int irLogModeGain = 1;        // "IRLogModeGain"
    int pixelClockColor20 = 14;   // "PixelClockColor20"
    int pixelClockColor30 = 11;   // "PixelClockColor30"
    double fpsRGB = 8.0;          // "OrvandineFPSRGB"
    int redGain = 10;             // "RedGain"
    int greenGain = 0;            // "GreenGain"
    int blueGain = 17;            // "BlueGain"
    int rgbGamma = 100;           // "RGBGamma" (gamma x 100)
};

class VgUeye {
public:
    // Opens and configures one camera; usbGeneration is 20 or 30.
    static bool initCamera(VgUeyeCamera& cam, int usbGeneration, const VgUeyeOptions& options = {});
    static bool adjustPixelClock(VgUeyeCamera& cam, int pixelClock, double fps);

    static bool setMaster(VgUeyeCamera& cam);
    static bool setLaserMaster(VgUeyeCamera& cam);
    static bool setFlashMaster(VgUeyeCamera& cam);

    // Laser pulse length of the laser master for an exposure in ms.
    static bool setLaserDuration(double exposureMs);

    static bool startProjector();
    static bool stopProjector();
    static bool switchProjector(bool on);
    static bool startLED();
    static bool stopLED();
    static bool switchLED(bool on);

    // Status LEDs on GPIO 1 and 2: 1 on, 2 toggle, anything else off.
    static bool initLEDCam(VgUeyeCamera& cam);
    static bool setLEDCam(VgUeyeCamera& cam, int output2, int output1);
    // Output 1 from the hundreds (code / 100 mod 100), output 2 from the units.
    static bool setLEDCam(VgUeyeCamera& cam, int code);

    static bool setButtonCamera(VgUeyeCamera& cam);
    // 1 GPIO 1 high, 2 low, 0 when the state cannot be read.
    static int readIoValue(const VgUeyeCamera& cam);

    static bool isIrCamera(const VgUeyeCamera& cam);
    static bool isColorCamera(const VgUeyeCamera& cam);
    static bool parseEepromIdent(VgUeyeCamera& cam, const char* ident);
    static void printUeyeErrorDetails(const uEye::CaptureStatus& status, int cameraIndex);

    // Copies of the cameras that took the master roles (zero before).
    static VgUeyeCamera masterCam;
    static VgUeyeCamera laserMasterCam;
    static VgUeyeCamera flashMasterCam;
    // Zeroes the three copies, as at load (for a new test).
    static void resetMasterCameras();

private:
    static bool setUpInfrared(VgUeyeCamera& cam, int usbGeneration, const VgUeyeOptions& options);
    static bool setUpColour(VgUeyeCamera& cam, int usbGeneration, const VgUeyeOptions& options);
    static bool allocateImageMemory(VgUeyeCamera& cam);
    static bool setFlashMode(const VgUeyeCamera& cam, std::uint32_t mode);
    static bool switchFlash(const VgUeyeCamera& cam, bool on);
};
