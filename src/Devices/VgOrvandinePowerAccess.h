// The potentiometer operations of the scanner's sensor set that the flash
// control and the laser double-mode detector drive. The scanner's sensor set
// provides them; tests put a double of their own behind this interface.
#pragma once

#include "src/Devices/VgIoResult.h"

#include "VekBase/SmartPtr.h"

#include <cstdint>

class VgOrvandinePowerAccess : public Vek_1_1::RefCounted {
public:
    // Laser power potentiometer: initial value 0 (the default power), wiper 0,
    // both wipers. The sensor set's result.
    virtual VgIo::IOResult GetDefaultPowerParam(std::uint8_t& value) = 0;
    virtual VgIo::IOResult GetLaserPowerParam(std::uint8_t& value) = 0;
    virtual VgIo::IOResult SetLaserPowerParam(std::uint8_t value) = 0;

    // Flash LED potentiometer, wiper 0. 0 on success, 1 on failure.
    virtual int GetFlashBrightness(std::uint8_t& value) = 0;
    virtual int SetFlashBrightness(std::uint8_t& value) = 0;
};

class VgOrvandineSensors;

// The scanner's own sensor set behind the interface.
class VgOrvandineSensorPowerAccess : public VgOrvandinePowerAccess {
public:
    explicit VgOrvandineSensorPowerAccess(Vek_1_1::SmartPtr<VgOrvandineSensors> sensors);
    ~VgOrvandineSensorPowerAccess() override;

    VgIo::IOResult GetDefaultPowerParam(std::uint8_t& value) override;
    VgIo::IOResult GetLaserPowerParam(std::uint8_t& value) override;
    VgIo::IOResult SetLaserPowerParam(std::uint8_t value) override;
    int GetFlashBrightness(std::uint8_t& value) override;
    int SetFlashBrightness(std::uint8_t& value) override;

private:
    Vek_1_1::SmartPtr<VgOrvandineSensors> m_sensors;
};
