// One USB camera of the simulated scanner: its identity, the registers the
// SDK sets, its GPIOs and flash output, its I2C bus and its capture cycle.
// The owning scanner's mutex guards all of it.
#pragma once

#include "sim/scanner/I2cDevice.h"

#include <opencv2/core.hpp>

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <string>

namespace KyrSim {

struct CameraIdentity {
    char position = 'R'; // 'R' right infrared, 'L' left infrared, 'C' colour
    char high = 'N';     // 'H': mounted upside down
    char role = ' ';     // 'S' trigger master, 'L' laser master, 'F' flash master
    std::uint16_t sensorId = 0x200;
    bool infrared = true;
    int width = 1280;
    int height = 1024;
};

class SimCamera {
public:
    SimCamera(int rigIndex, CameraIdentity identity, std::string identText, std::string serialText);

    int rigIndex() const { return m_rigIndex; }
    const CameraIdentity& identity() const { return m_identity; }
    const std::string& serialText() const { return m_serialText; }
    // The camera's own 64-byte EEPROM (the ident text, zero padded).
    const std::array<char, 64>& eeprom() const { return m_eeprom; }

    // I2C bus: chips by their 8-bit device address (not owned).
    void attach(int address, I2cDevice* chip) { m_bus[address] = chip; }
    I2cDevice* chip(int address) const;

    // Frame timing: the shortest frame time follows the pixel clock.
    double minFrameTimeS() const { return pixelsPerFrame / (pixelClock * 1e6); }
    double maxFrameTimeS() const { return 10.0; }
    double frameTimeIncrementS() const { return 1e-5; }

    // Registers the SDK sets.
    std::uint32_t pixelClockMin = 5, pixelClockMax = 43, pixelClockIncrement = 1, pixelClock = 24;
    double pixelsPerFrame = 1.5e6; // including blanking
    double exposureMs = 10.0;
    int gainMaster = 0, gainRed = 0, gainGreen = 0, gainBlue = 0;
    int gammaTimes100 = 100;
    int colorMode = 6;
    int triggerMode = 0;
    int triggerDelayUs = 0;
    unsigned timeoutValue = 0;
    std::array<std::int32_t, 4> aoi{};
    std::array<std::int32_t, 4> autoBrightnessAoi{};
    double colorCorrection = 0.0;
    std::map<int, std::uint32_t> features;

    // Inputs and outputs.
    std::uint32_t gpioDirections = 0; // bit set: output
    std::uint32_t gpioOutputs = 0;
    std::array<std::uint32_t, 2> gpioConfiguration{0, 0};
    std::uint32_t flashMode = 0;
    std::int32_t flashDelayUs = 0;
    std::uint32_t flashDurationUs = 0;
    std::int32_t minFlashDelayUs = 20;
    std::uint32_t minFlashDurationUs = 10;

    // Capture cycle.
    bool opened = false;
    bool armed = false;     // freeze called, waiting for a trigger
    bool capturing = false; // triggered, image not yet read out
    double readyAtMs = std::numeric_limits<double>::infinity();
    bool imageReady = false; // the last capture finished and was read out
    cv::Mat image;           // the last read-out image (as the sensor delivers it)
    std::array<std::uint32_t, 256> statusCounters{};

private:
    int m_rigIndex;
    CameraIdentity m_identity;
    std::array<char, 64> m_eeprom{};
    std::string m_serialText;
    std::map<int, I2cDevice*> m_bus;
};

} // namespace KyrSim
