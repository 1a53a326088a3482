// A dual digital potentiometer on a camera's I2C bus: two wipers (volatile)
// and two initial values (non-volatile, loaded into the wipers at power-up).
// Register 8 selects which of the two registers 0 and 1 address.
#pragma once

#include <cstdint>
#include <string>

class Potentiometer {
public:
    Potentiometer(unsigned long camera, unsigned char address, const char* name);
    virtual ~Potentiometer() = default;

    // Both values are 0 when the read fails.
    [[nodiscard]] bool readIVR(std::uint8_t& value0, std::uint8_t& value1) const;
    [[nodiscard]] bool readWR(std::uint8_t& value0, std::uint8_t& value1) const;
    [[nodiscard]] virtual bool writeWR(std::uint8_t value0, std::uint8_t value1) const;
    [[nodiscard]] virtual bool writeIVRWR(std::uint8_t value0, std::uint8_t value1) const;
    const char* getName() const { return m_name.c_str(); }
    std::uint32_t camera() const { return m_camera; }
    std::uint8_t address() const { return m_address; }

protected:
    [[nodiscard]] bool writeRegister(std::uint32_t reg, std::uint8_t value) const;
    [[nodiscard]] bool readRegister(std::uint32_t reg, std::uint8_t& value) const;
    bool rawWriteWR(std::uint8_t value0, std::uint8_t value1) const;
    bool rawWriteIVRWR(std::uint8_t value0, std::uint8_t value1) const;

private:
    std::uint32_t m_camera;
    std::uint8_t m_address;
    std::string m_name;
};

// The laser power potentiometer. Every value written is first clamped: the
// wipers to the lower of the limits potentiometer's upper limit (its initial
// value 1) and this potentiometer's own default (initial value 0), the
// initial values to the upper limit. Without readable, consistent limits
// (lower below upper) nothing is written.
class LaserPowerPotentiometer : public Potentiometer {
public:
    LaserPowerPotentiometer(unsigned long camera, unsigned char address, const char* name, const Potentiometer& limits)
        : Potentiometer(camera, address, name), m_limits(limits) {}

    bool writeWR(std::uint8_t value0, std::uint8_t value1) const override;
    bool writeIVRWR(std::uint8_t value0, std::uint8_t value1) const override;
    // The highest wiper value allowed now; false when it cannot be known.
    bool allowedMaximum(std::uint8_t& maximum) const;

private:
    bool upperLimit(std::uint8_t& limit) const;
    const Potentiometer& m_limits;
};
