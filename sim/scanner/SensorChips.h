// The simple I2C chips of the scanner: device-memory EEPROMs, dual digital
// potentiometers, temperature sensors and the laser-current ADC.
#pragma once

#include "sim/scanner/I2cDevice.h"
#include "sim/scanner/MemoryImage.h"

#include <array>
#include <functional>

namespace KyrSim {

// A 64 KiB serial EEPROM: a two-byte register write sets the address pointer
// (and stores any data bytes after it); reads without a register continue at
// the pointer. The pointer wraps inside the chip.
class EepromChip : public I2cDevice {
public:
    EepromChip(MemoryImage& memory, std::uint32_t firstAddress) : m_memory(memory), m_first(firstAddress) {}
    bool write(std::uint32_t registerArg, const std::uint8_t* data, int count) override;
    bool read(std::uint32_t registerArg, std::uint8_t* data, int count) override;

private:
    static constexpr std::uint32_t kChipSize = 0x10000;
    MemoryImage& m_memory;
    std::uint32_t m_first;
    std::uint32_t m_pointer = 0;
};

// Dual potentiometer: registers 0 and 1 are the wipers while register 8 holds
// 0x80, otherwise the non-volatile initial values (a write there also loads
// the wiper).
class PotentiometerChip : public I2cDevice {
public:
    PotentiometerChip(std::uint8_t initial0, std::uint8_t initial1) : m_initial{initial0, initial1}, m_wiper{initial0, initial1} {}
    bool write(std::uint32_t registerArg, const std::uint8_t* data, int count) override;
    bool read(std::uint32_t registerArg, std::uint8_t* data, int count) override;

    std::uint8_t wiper(int i) const { return m_wiper[i]; }
    std::uint8_t initial(int i) const { return m_initial[i]; }
    void setInitial(std::uint8_t v0, std::uint8_t v1) { m_initial = {v0, v1}; m_wiper = m_initial; }
    bool failReads = false;

private:
    std::array<std::uint8_t, 2> m_initial;
    std::array<std::uint8_t, 2> m_wiper;
    std::uint8_t m_access = 0;
};

// Temperature sensor driven by command bytes: 0xAC configuration byte,
// 0x51 start conversions, 0xAA two-byte reading in 1/16 degree steps.
class TemperatureChip : public I2cDevice {
public:
    explicit TemperatureChip(std::function<double()> celsius) : m_celsius(std::move(celsius)) {}
    bool write(std::uint32_t registerArg, const std::uint8_t* data, int count) override;
    bool read(std::uint32_t registerArg, std::uint8_t* data, int count) override;

    // The two bytes of a reading (high byte first).
    static std::array<std::uint8_t, 2> encode(double celsius);

private:
    std::function<double()> m_celsius;
    std::uint8_t m_config = 0x8C;
    bool m_converting = false;
};

// Four-channel 12-bit ADC: set-up byte 0xD0, configuration bytes 0x61, 0x63,
// 0x65, 0x67 select channels 0 to 3; a result is two bytes, the upper nibble
// of the first one not part of the value.
class AdcChip : public I2cDevice {
public:
    explicit AdcChip(std::function<int(int channel)> counts) : m_counts(std::move(counts)) {}
    bool write(std::uint32_t registerArg, const std::uint8_t* data, int count) override;
    bool read(std::uint32_t registerArg, std::uint8_t* data, int count) override;
    int channel() const { return m_channel; }

private:
    std::function<int(int)> m_counts;
    int m_channel = 0;
    bool m_setUp = false;
};

} // namespace KyrSim
