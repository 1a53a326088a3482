// One chip on a camera's I2C bus. The register argument is the one the SDK
// passes: an 8-bit register, or flagged as a two-byte register or as none.
#pragma once

#include <cstdint>

namespace KyrSim {

constexpr std::uint32_t kRegTwoByte = 0x10000000u;
constexpr std::uint32_t kRegNone = 0x20000000u;

class I2cDevice {
public:
    virtual ~I2cDevice() = default;
    // false: the chip does not acknowledge.
    virtual bool write(std::uint32_t registerArg, const std::uint8_t* data, int count) = 0;
    virtual bool read(std::uint32_t registerArg, std::uint8_t* data, int count) = 0;
};

} // namespace KyrSim
