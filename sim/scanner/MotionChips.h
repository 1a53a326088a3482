// The scanner's motion chips: a gyroscope and two accelerometers, each
// sampling every 10 ms into its own FIFO.
#pragma once

#include "sim/scanner/I2cDevice.h"
#include "sim/scanner/SimClock.h"

#include <Eigen/Core>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>

namespace KyrSim {

// Samples in the chip's own axes and units, taken at a time in ms.
using MotionSampler = std::function<Eigen::Vector3d(double ms)>;

class MotionFifo {
public:
    static constexpr double kPeriodMs = 10.0;

    MotionFifo(const SimClock& clock, MotionSampler sampler, double unitsPerCount, int depth)
        : m_clock(clock), m_sampler(std::move(sampler)), m_scale(unitsPerCount), m_depth(depth) {}

    // Sampling starts with the first 10 ms tick after now.
    void start();
    // Samples taken before now that are waiting.
    int waiting();
    // The oldest waiting sample as raw 16-bit counts; false when empty.
    bool pop(std::uint16_t raw[3]);
    bool overflowed() const { return m_overflow; }

private:
    void refill();

    const SimClock& m_clock;
    MotionSampler m_sampler;
    double m_scale;
    int m_depth;
    bool m_started = false;
    bool m_overflow = false;
    double m_nextMs = 0.0;
    std::deque<Eigen::Vector3d> m_samples;
};

// Gyroscope and second accelerometer: FIFO source register 0x2F (low 6 bits
// the count), output registers 0x28-0x2D read a byte at a time, low byte first.
class FifoMotionChip : public I2cDevice {
public:
    FifoMotionChip(MotionFifo fifo, std::uint8_t identityRegister, std::uint8_t identity, std::uint8_t enableValue)
        : m_fifo(std::move(fifo)), m_idRegister(identityRegister), m_identity(identity), m_enableValue(enableValue) {}
    bool write(std::uint32_t registerArg, const std::uint8_t* data, int count) override;
    bool read(std::uint32_t registerArg, std::uint8_t* data, int count) override;
    void setIdentity(std::uint8_t id) { m_identity = id; }

private:
    MotionFifo m_fifo;
    std::uint8_t m_idRegister;
    std::uint8_t m_identity;
    std::uint8_t m_enableValue;
    std::map<std::uint32_t, std::uint8_t> m_registers;
    std::uint16_t m_current[3] = {};
    bool m_haveCurrent = false;
};

// First accelerometer: status register 0x00 (low 6 bits the count), identity
// 0x0D = 0x1A, one six-byte read from 0x01 per sample, high byte first.
class BurstAccelerometerChip : public I2cDevice {
public:
    explicit BurstAccelerometerChip(MotionFifo fifo) : m_fifo(std::move(fifo)) {}
    bool write(std::uint32_t registerArg, const std::uint8_t* data, int count) override;
    bool read(std::uint32_t registerArg, std::uint8_t* data, int count) override;

private:
    MotionFifo m_fifo;
    std::map<std::uint32_t, std::uint8_t> m_registers;
};

} // namespace KyrSim
