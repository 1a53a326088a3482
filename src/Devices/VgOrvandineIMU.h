// The scanner's motion sensor: an accelerometer on the first camera's I2C
// bus, a gyroscope and a second accelerometer on the second one's. Each chip
// samples at 100 Hz into its FIFO; a read empties the FIFOs and reduces them
// to a gravity direction, band-pass filtered mean accelerations and the
// latest angular rate.
#pragma once

#include "src/Devices/VgTickCount.h"

#include <cstdint>
#include <memory>
#include <vector>

class VgOrvandineIMU {
public:
    struct Sample {
        float x = 0, y = 0, z = 0;
        std::uint64_t time = 0; // ms of the tick count
    };

    class BiquadFilter {
    public:
        enum Type { HighPass = 0, LowPass = 1 };
        BiquadFilter(float cutoffHz, int sampleRateHz, int type, float damping);
        void step(float input);
        float output() const { return m_steps > 0 ? m_y1 : 0.0f; }
        void reset();

    private:
        float m_cutoff;
        int m_rate;
        int m_type;
        float m_damping;
        std::uint64_t m_steps = 0;
        float m_prewarp = 0;
        float m_b0 = 0, m_b1 = 0, m_b2 = 0, m_a1 = 0, m_a2 = 0;
        float m_x1 = 0, m_x2 = 0, m_y1 = 0, m_y2 = 0;
    };

    VgOrvandineIMU(unsigned long firstBus, unsigned long secondBus, VgTickSource ticks = vgTickCount);
    virtual ~VgOrvandineIMU() = default;

    // 0 on success, 1 when a chip fails or has no sample.
    int read(float gravity[3], float meanAccelerations[6], float angularRate[3], std::uint64_t& time);

    int initGyroscope();
    int initAccelerometer2();
    int initAccelerometer1();

    // Byte pairs to scaled values: low byte first when bit 0 of byteOrder is set.
    static bool convertRaw(const std::uint8_t* raw, int count, float* out, float fullScale, int byteOrder);

    std::uint32_t firstBus() const { return m_firstBus; }
    std::uint32_t secondBus() const { return m_secondBus; }
    // The samples of the last read, oldest first.
    const std::vector<Sample>& gyroscopeSamples() const { return m_gyro; }
    const std::vector<Sample>& accelerometer2Samples() const { return m_accel2; }
    const std::vector<Sample>& accelerometer1Samples() const { return m_accel1; }

private:
    [[nodiscard]] bool readI2C(std::uint32_t handle, int address, int reg, std::uint8_t* buffer, int total, int chunk);
    [[nodiscard]] bool writeI2C(std::uint32_t handle, int address, int reg, std::uint8_t* buffer, int total, int chunk);
    bool transfer(bool isRead, std::uint32_t handle, int address, int reg, std::uint8_t* buffer, int total, int chunk);
    [[nodiscard]] int writeSetUp(std::uint32_t handle, int address, const std::uint8_t (*values)[2], int count);
    int readFifoChip(std::uint32_t handle, int address, float fullScale, std::vector<Sample>& samples, bool accelMap);
    int readAccelerometer1FIFO(std::uint64_t now);
    void stamp(std::vector<Sample>& samples, std::uint64_t now) const;
    void filterMeans(const std::vector<Sample>& samples, int firstFilter, float* means);

    std::uint32_t m_firstBus;
    std::uint32_t m_secondBus;
    std::vector<std::unique_ptr<BiquadFilter>> m_highPass;
    std::vector<std::unique_ptr<BiquadFilter>> m_lowPass;
    VgTickSource m_ticks;
    std::vector<Sample> m_gyro, m_accel2, m_accel1;
};
