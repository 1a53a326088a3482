/*
 * Reads and writes the potentiometer's wipers and initial values over the camera's I2C bus, one
 * byte per register. An access first writes the select register and then uses registers 0 and 1,
 * so the select write decides which pair those two numbers mean. The select and the transfers
 * after it belong together: another access to the same chip in between could switch the pair. The
 * laser class puts a clamp, built from values read back from the chips, in front of the same raw
 * writes.
 */
#include "src/Devices/Potentiometer.h"

#include "src/Base/VgLogging.h"
#include "uEye/UeyeSdk.h"

#include <algorithm>

namespace {
constexpr std::uint32_t kAccessRegister = 8;
constexpr std::uint8_t kSelectWipers = 0x80;
constexpr std::uint8_t kSelectInitialValues = 0x00;
} // namespace

Potentiometer::Potentiometer(unsigned long camera, unsigned char address, const char* name)
    : m_camera(static_cast<std::uint32_t>(camera)), m_address(address), m_name(name ? name : "")
{
    if (m_name.size() > 1023)
        m_name.resize(1023);
}

bool Potentiometer::writeRegister(std::uint32_t reg, std::uint8_t value) const
{
    return uEye::sdk().writeI2C(m_camera, m_address, reg, &value, 1) == uEye::kSuccess;
}

bool Potentiometer::readRegister(std::uint32_t reg, std::uint8_t& value) const
{
    return uEye::sdk().readI2C(m_camera, m_address, reg, &value, 1) == uEye::kSuccess;
}

bool Potentiometer::readIVR(std::uint8_t& value0, std::uint8_t& value1) const
{
    value0 = 0; // a failed read gives 0, never what the caller held
    value1 = 0;
    if (!writeRegister(kAccessRegister, kSelectInitialValues))
        return false;
    const bool first = readRegister(0, value0);
    const bool second = readRegister(1, value1);
    // One failed register clears both values, so a caller cannot take half a pair for a reading.
    if (!(first && second))
        value0 = value1 = 0;
    return first && second;
}

bool Potentiometer::readWR(std::uint8_t& value0, std::uint8_t& value1) const
{
    value0 = 0; // a failed read gives 0, never what the caller held
    value1 = 0;
    if (!writeRegister(kAccessRegister, kSelectWipers))
        return false;
    const bool first = readRegister(0, value0);
    const bool second = readRegister(1, value1);
    // Goes back to the initial values even after a failed read. This step counts in the result
    // too, so false can also mean that only the switch back failed.
    const bool back = writeRegister(kAccessRegister, kSelectInitialValues);
    if (!(first && second))
        value0 = value1 = 0;
    return first && second && back;
}

bool Potentiometer::rawWriteWR(std::uint8_t value0, std::uint8_t value1) const
{
    if (!writeRegister(kAccessRegister, kSelectWipers))
        return false;
    // Register 1 is written even if register 0 failed. A false result therefore does not mean that
    // nothing changed: one wiper may already hold its new value.
    const bool first = writeRegister(0, value0);
    const bool second = writeRegister(1, value1);
    const bool back = writeRegister(kAccessRegister, kSelectInitialValues);
    return first && second && back;
}

bool Potentiometer::rawWriteIVRWR(std::uint8_t value0, std::uint8_t value1) const
{
    if (!writeRegister(kAccessRegister, kSelectInitialValues))
        return false;
    const bool first = writeRegister(0, value0);
    const bool second = writeRegister(1, value1);
    // Every access selects its registers first: this one only tidies up.
    (void)writeRegister(kAccessRegister, kSelectInitialValues);
    return first && second;
}

bool Potentiometer::writeWR(std::uint8_t value0, std::uint8_t value1) const
{
    return rawWriteWR(value0, value1);
}

bool Potentiometer::writeIVRWR(std::uint8_t value0, std::uint8_t value1) const
{
    return rawWriteIVRWR(value0, value1);
}

bool LaserPowerPotentiometer::upperLimit(std::uint8_t& limit) const
{
    std::uint8_t low = 0, high = 0;
    // Equal or crossed limits are refused like a failed read: 0 and 0 give false, 20 and 200 give
    // the limit 200.
    if (!m_limits.readIVR(low, high) || low >= high) {
        KYR_LOG(1, L"laser power not written: laser limits unreadable or inconsistent (%d %d)", low, high);
        return false;
    }
    limit = high;
    return true;
}

bool LaserPowerPotentiometer::allowedMaximum(std::uint8_t& maximum) const
{
    std::uint8_t limit = 0, default0 = 0, default1 = 0;
    if (!upperLimit(limit))
        return false;
    if (!readIVR(default0, default1)) {
        KYR_LOG(1, L"laser power not written: default power unreadable");
        return false;
    }
    // A limit of 200 and a default of 150 give 150. Both are read on each call, so a default
    // stored by writeIVRWR counts for the next wiper write.
    maximum = std::min(limit, default0);
    return true;
}

bool LaserPowerPotentiometer::writeWR(std::uint8_t value0, std::uint8_t value1) const
{
    std::uint8_t maximum = 0;
    if (!allowedMaximum(maximum))
        return false;
    if (value0 > maximum || value1 > maximum)
        KYR_LOG(5, L"laser power %d %d clamped to %d", value0, value1, maximum);
    // With a maximum of 150, a request for 180 and 100 writes 150 and 100. Clamping is logged but
    // is not a failure.
    return rawWriteWR(std::min(value0, maximum), std::min(value1, maximum));
}

bool LaserPowerPotentiometer::writeIVRWR(std::uint8_t value0, std::uint8_t value1) const
{
    std::uint8_t limit = 0;
    if (!upperLimit(limit))
        return false;
    if (value0 > limit || value1 > limit)
        KYR_LOG(5, L"laser default power %d %d clamped to %d", value0, value1, limit);
    // Only the upper limit bounds these, since the default is the value being replaced.
    return rawWriteIVRWR(std::min(value0, limit), std::min(value1, limit));
}
