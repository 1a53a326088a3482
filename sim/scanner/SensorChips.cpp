/*
 * Models how four kinds of I2C chip answer register reads and writes, with false standing for a
 * refused transfer. Each chip keeps state between transfers: an address pointer, an access mode, a
 * started conversion or a selected channel. What a read returns therefore depends on the writes
 * before it.
 */
#include "sim/scanner/SensorChips.h"

#include <algorithm>
#include <cmath>

namespace KyrSim {

bool EepromChip::write(std::uint32_t registerArg, const std::uint8_t* data, int count)
{
    if (!(registerArg & kRegTwoByte) || count < 0)
        return false;
    // A count of 0 sets just the pointer, which prepares a read without a register. Two bytes
    // written at 0xFFFF go to 0xFFFF and then 0 of this chip, not into the memory after it.
    m_pointer = registerArg & 0xFFFF;
    for (int i = 0; i < count; ++i) {
        m_memory.store(m_first + m_pointer, data + i, 1);
        m_pointer = (m_pointer + 1) % kChipSize;
    }
    return true;
}

bool EepromChip::read(std::uint32_t registerArg, std::uint8_t* data, int count)
{
    if (registerArg & kRegTwoByte)
        m_pointer = registerArg & 0xFFFF;
    else if (!(registerArg & kRegNone))
        return false;
    for (int i = 0; i < count; ++i) {
        data[i] = m_memory.byte(m_first + m_pointer);
        m_pointer = (m_pointer + 1) % kChipSize;
    }
    return true;
}

bool PotentiometerChip::write(std::uint32_t registerArg, const std::uint8_t* data, int count)
{
    if (count != 1)
        return false;
    if (registerArg == 8) {
        m_access = data[0];
        return true;
    }
    if (registerArg > 1)
        return false;
    // The access byte starts at 0, so until register 8 is written with the top bit set, writes
    // change the initial value along with the wiper.
    if (m_access & 0x80) {
        m_wiper[registerArg] = data[0];
    } else {
        m_initial[registerArg] = data[0];
        m_wiper[registerArg] = data[0];
    }
    return true;
}

bool PotentiometerChip::read(std::uint32_t registerArg, std::uint8_t* data, int count)
{
    if (failReads || count != 1 || registerArg > 1)
        return false;
    data[0] = (m_access & 0x80) ? m_wiper[registerArg] : m_initial[registerArg];
    return true;
}

std::array<std::uint8_t, 2> TemperatureChip::encode(double celsius)
{
    // The value is 12-bit two's complement, left-aligned in 16 bits. 25.5 degrees is 408
    // sixteenths, 0x198, sent as 0x19 0x80; -0.5 is -8, masked to 0xFF8, sent as 0xFF 0x80. The
    // clamp keeps the value within 12 signed bits.
    const long sixteenths = std::lround(std::clamp(celsius, -128.0, 127.9375) * 16.0);
    const auto word = static_cast<std::uint16_t>((sixteenths & 0xFFF) << 4);
    return {static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word & 0xFF)};
}

bool TemperatureChip::write(std::uint32_t registerArg, const std::uint8_t* data, int count)
{
    switch (registerArg) {
    case 0x51:
        m_converting = true;
        return count == 0;
    case 0xAC:
        if (count == 1)
            m_config = data[0];
        return count <= 1;
    default:
        return false;
    }
}

bool TemperatureChip::read(std::uint32_t registerArg, std::uint8_t* data, int count)
{
    if (registerArg == 0xAC && count == 1) {
        data[0] = m_config;
        return true;
    }
    if (registerArg == 0xAA && count == 2) {
        // Reads as 0 degrees until command 0x51 has started conversions.
        const auto bytes = encode(m_converting ? m_celsius() : 0.0);
        data[0] = bytes[0];
        data[1] = bytes[1];
        return true;
    }
    return false;
}

bool AdcChip::write(std::uint32_t registerArg, const std::uint8_t* data, int count)
{
    if (registerArg == 0xD0 && count == 0) {
        m_setUp = true;
        return true;
    }
    static constexpr std::uint8_t kChannels[] = {0x61, 0x63, 0x65, 0x67};
    const auto* hit = std::find(std::begin(kChannels), std::end(kChannels), registerArg);
    // The data byte has to repeat the register byte. The position in the table is the channel, so
    // 0x65 selects channel 2.
    if (hit == std::end(kChannels) || count != 1 || data[0] != registerArg)
        return false;
    m_channel = static_cast<int>(hit - std::begin(kChannels));
    return true;
}

bool AdcChip::read(std::uint32_t registerArg, std::uint8_t* data, int count)
{
    if (count != 2 || (registerArg != 0 && registerArg != kRegNone))
        return false;
    const int value = m_setUp ? std::clamp(m_counts(m_channel), 0, 4095) : 0;
    // The upper nibble is set to ones, so a reader has to mask it: 0xABC arrives as 0xFA 0xBC.
    // Before set-up the value is 0.
    data[0] = static_cast<std::uint8_t>(0xF0 | (value >> 8));
    data[1] = static_cast<std::uint8_t>(value & 0xFF);
    return true;
}

} // namespace KyrSim
