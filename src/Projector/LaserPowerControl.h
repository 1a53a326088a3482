// The laser power potentiometer (0xA6) and its limits potentiometer (0xAC) on
// the master camera's I2C bus, as the set-up loops drive them. Every write is
// clamped to the limits' range (their working values, low to high) and to
// 0..255; without readable, consistent limits (low below high) nothing is
// written. Failed reads give 0.
//
// Threads: the loop's thread. Errors: results and the host log.
#pragma once

#include "src/Devices/Potentiometer.h"

#include <cstdint>

namespace Kyr::Projector {

struct LaserPowerLimits {
    int low = 0, high = 0;
    bool known = false; // read and low < high
};

// The value clamped to the limits (and to 0..255); unchanged limits unknown.
int clampLaserPower(int value, const LaserPowerLimits& limits);

class LaserPowerControl {
public:
    explicit LaserPowerControl(unsigned long masterCamera);

    bool readStored(std::uint8_t& value0, std::uint8_t& value1) const { return m_power.readIVR(value0, value1); }
    bool readWorking(std::uint8_t& value0, std::uint8_t& value1) const { return m_power.readWR(value0, value1); }
    // Reads the limits' working values (0, 0 when the read fails).
    LaserPowerLimits readLimits(std::uint8_t& low, std::uint8_t& high) const;
    // Writes value, clamped, to both wipers; written is what the wipers got.
    // False (nothing written) when the limits are unknown or the write fails.
    [[nodiscard]] bool write(int value, int& written) const;

private:
    Potentiometer m_power;
    Potentiometer m_limits;
};

} // namespace Kyr::Projector
