/*
 * write() reads the limits anew each time, so changed limits apply from the next write, and it
 * gives up before touching the power wipers if they are unusable.
 */
#include "src/Projector/LaserPowerControl.h"

#include "src/Base/VgLogging.h"

#include <algorithm>

namespace Kyr::Projector {

int clampLaserPower(int value, const LaserPowerLimits& limits)
{
    // The limits are cut to 0..255 as well, so the result fits a byte: 300 with limits 20 and 200
    // becomes 255, then 200.
    int v = std::clamp(value, 0, 255);
    if (limits.known)
        v = std::clamp(v, std::clamp(limits.low, 0, 255), std::clamp(limits.high, 0, 255));
    return v;
}

LaserPowerControl::LaserPowerControl(unsigned long masterCamera)
    : m_power(masterCamera, 0xA6, "laser power potentiometer"), m_limits(masterCamera, 0xAC, "laser power limits")
{
}

LaserPowerLimits LaserPowerControl::readLimits(std::uint8_t& low, std::uint8_t& high) const
{
    LaserPowerLimits limits;
    // Equal limits count as unknown too, which blocks writing.
    if (m_limits.readWR(low, high) && low < high)
        limits = {low, high, true};
    return limits;
}

bool LaserPowerControl::write(int value, int& written) const
{
    std::uint8_t low = 0, high = 0;
    const LaserPowerLimits limits = readLimits(low, high);
    if (!limits.known) {
        KYR_LOG(1, L"laser power not written: laser limits unreadable or inconsistent (%d %d)", low, high);
        return false;
    }
    const int v = clampLaserPower(value, limits);
    if (v != value)
        KYR_LOG(5, L"laser power %d clamped to %d (limits %d %d)", value, v, low, high);
    if (!m_power.writeWR(static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v)))
        return false;
    // Set only after success; on false the caller's variable keeps its old value.
    written = v;
    return true;
}

} // namespace Kyr::Projector
