/*
 * Passes each potentiometer call and its result straight through to the shared sensor set, adding
 * no check or conversion.
 */
#include "src/Devices/VgOrvandinePowerAccess.h"

#include "src/Devices/VgOrvandineSensors.h"

VgOrvandineSensorPowerAccess::VgOrvandineSensorPowerAccess(Vek_1_1::SmartPtr<VgOrvandineSensors> sensors)
    : m_sensors(std::move(sensors))
{
}

VgOrvandineSensorPowerAccess::~VgOrvandineSensorPowerAccess() = default;

VgIo::IOResult VgOrvandineSensorPowerAccess::GetDefaultPowerParam(std::uint8_t& value)
{
    return m_sensors->GetDefaultPowerParam(value);
}

VgIo::IOResult VgOrvandineSensorPowerAccess::GetLaserPowerParam(std::uint8_t& value)
{
    return m_sensors->GetLaserPowerParam(value);
}

VgIo::IOResult VgOrvandineSensorPowerAccess::SetLaserPowerParam(std::uint8_t value)
{
    return m_sensors->SetLaserPowerParam(value);
}

int VgOrvandineSensorPowerAccess::GetFlashBrightness(std::uint8_t& value)
{
    return m_sensors->GetFlashBrightness(value);
}

// The value is only read on the way down, despite the non-const reference.
int VgOrvandineSensorPowerAccess::SetFlashBrightness(std::uint8_t& value)
{
    return m_sensors->SetFlashBrightness(value);
}
