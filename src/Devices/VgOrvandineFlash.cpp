/*
 * Controls the flash LED's power from the brightness of the colour images. Each brightness goes
 * into a five-value window, and in automatic mode a full window lets the power move by one step
 * towards the wanted brightness. The highest power is read once at construction and bounds every
 * later write.
 */
#include "src/Devices/VgOrvandineFlash.h"

#include "src/Base/VgLogging.h"

#include <algorithm>
#include <cmath>

VgOrvandineFlash::VgOrvandineFlash(Vek_1_1::SmartPtr<VgOrvandinePowerAccess> sensors,
                                   const VgOrvandineFlashSettings& settings)
    : m_sensors(std::move(sensors)), m_minBrightness(settings.flashMinBrightness)
{
    // The maximum must be read before the power is set to 0 below, or that 0 would be read back as
    // the maximum.
    std::uint8_t found = 0;
    if (m_sensors && m_sensors->GetFlashBrightness(found) == 0) {
        m_maxPower = found;
    }
    writePower(0);
}

void VgOrvandineFlash::writePower(std::uint8_t power)
{
    // A failed write is not reported; the field keeps the value meant.
    m_currentPower = power;
    if (m_sensors) {
        std::uint8_t value = power;
        m_sensors->SetFlashBrightness(value);
    }
}

void VgOrvandineFlash::setMode(int mode)
{
    switch (mode) {
    case On:
    case Off:
        // Off also writes the maximum, so this power value alone does not tell whether the LED is
        // lit.
        writePower(m_maxPower);
        m_mode = mode;
        break;
    case Automatic:
        m_mode = mode;
        writePower(0);
        clear();
        break;
    default:
        break;
    }
}

void VgOrvandineFlash::update(double brightness)
{
    m_lastBrightness = brightness;
    KYR_LOG(1000, L"Flash brightness=%f avg=%f", brightness, mean());
    add(brightness);
    if (m_mode == Automatic) {
        updateBrightnessAutoMode();
    }
}

void VgOrvandineFlash::updateBrightnessAutoMode()
{
    if (m_mode != Automatic || size() < 5) {
        return;
    }
    const double average = mean();
    // One step is 5 % of the maximum, so 10 for a maximum of 200. With the default minimum of 0.3
    // nothing changes between 0.27 and 0.33, which keeps the power from swinging around the
    // target.
    const double step = m_maxPower * m_stepFactor;
    if (average < 0.9 * m_minBrightness && m_currentPower < m_maxPower) {
        const double raised = std::floor(m_currentPower + step);
        // Limited before the narrowing to a byte: from 195 a step of 10 gives 205, stored as 200.
        const auto power = static_cast<std::uint8_t>(std::min<double>(raised, m_maxPower));
        writePower(power);
        KYR_LOG(1000, L"PowerValue Up=%d", int(power));
    } else if (average > 1.1 * m_minBrightness && m_currentPower > 0) {
        const double lowered = std::trunc(m_currentPower - step);
        const auto power = static_cast<std::uint8_t>(std::max(lowered, 0.0));
        writePower(power);
        KYR_LOG(1000, L"PowerValue Down=%d", int(power));
    }
}
