// Potentiometer double for the flash and double-mode tests: holds the wipers,
// records every write and fails on request.
#pragma once

#include "src/Devices/VgOrvandinePowerAccess.h"

#include <cstdint>
#include <vector>

class FakePowerAccess : public VgOrvandinePowerAccess {
public:
    std::uint8_t defaultLaserPower = 150;
    std::uint8_t laserWiper = 150;
    std::uint8_t flashWiper = 200;
    bool failDefaultRead = false;
    bool failLaserRead = false;
    bool failLaserWrite = false;
    bool failFlash = false;
    std::vector<int> laserWrites;
    std::vector<int> flashWrites;
    int laserReads = 0;

    VgIo::IOResult GetDefaultPowerParam(std::uint8_t& value) override
    {
        value = defaultLaserPower;
        return failDefaultRead ? VgIo::IOResult::I2cFailed : VgIo::IOResult::Ok;
    }
    VgIo::IOResult GetLaserPowerParam(std::uint8_t& value) override
    {
        ++laserReads;
        value = laserWiper;
        return failLaserRead ? VgIo::IOResult::I2cFailed : VgIo::IOResult::Ok;
    }
    VgIo::IOResult SetLaserPowerParam(std::uint8_t value) override
    {
        if (failLaserWrite) {
            return VgIo::IOResult::I2cFailed;
        }
        laserWiper = value;
        laserWrites.push_back(value);
        return VgIo::IOResult::Ok;
    }
    int GetFlashBrightness(std::uint8_t& value) override
    {
        value = flashWiper;
        return failFlash ? 1 : 0;
    }
    int SetFlashBrightness(std::uint8_t& value) override
    {
        if (failFlash) {
            return 1;
        }
        flashWiper = value;
        flashWrites.push_back(value);
        return 0;
    }
};
