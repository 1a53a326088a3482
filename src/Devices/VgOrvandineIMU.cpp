#include "src/Devices/VgOrvandineIMU.h"

#include "src/Base/VgLogging.h"
#include "uEye/UeyeSdk.h"

#include <cmath>
#include <numbers>

namespace {
constexpr int kGyroscope = 0xD5;
constexpr int kAccelerometer2 = 0x30;
constexpr int kAccelerometer1 = 0x3A;
constexpr float kGyroFullScale = 0.0005326322f * 32768.0f;  // rad/s
constexpr float kAccelFullScale = 0.0011975098f * 32768.0f; // m/s^2
constexpr int kMaxSamples = 32;
constexpr std::uint64_t kSamplePeriodMs = 10;
} // namespace

VgOrvandineIMU::BiquadFilter::BiquadFilter(float cutoffHz, int sampleRateHz, int type, float damping)
    : m_cutoff(cutoffHz), m_rate(sampleRateHz), m_type(type), m_damping(damping)
{
    const float d = m_damping;
    m_prewarp = std::tan(std::numbers::pi_v<float> * m_cutoff / static_cast<float>(m_rate));
    if (m_type == HighPass) {
        const float k = m_prewarp;
        const float n = 1.0f / (1.0f + d * k + k * k);
        m_b0 = n;
        m_b1 = -2.0f * n;
        m_b2 = n;
        m_a1 = 2.0f * (k * k - 1.0f) * n;
        m_a2 = (1.0f - d * k + k * k) * n;
    } else if (m_type == LowPass) {
        const float c = 1.0f / m_prewarp;
        const float n = 1.0f / (1.0f + d * c + c * c);
        m_b0 = n;
        m_b1 = 2.0f * n;
        m_b2 = n;
        m_a1 = 2.0f * (1.0f - c * c) * n;
        m_a2 = (1.0f - d * c + c * c) * n;
    }
}

void VgOrvandineIMU::BiquadFilter::step(float input)
{
    const float y = m_b0 * input + m_b1 * m_x1 + m_b2 * m_x2 - m_a1 * m_y1 - m_a2 * m_y2;
    m_x2 = m_x1;
    m_x1 = input;
    m_y2 = m_y1;
    m_y1 = y;
    ++m_steps;
}

void VgOrvandineIMU::BiquadFilter::reset()
{
    m_steps = 0;
    m_x1 = m_x2 = m_y1 = m_y2 = 0.0f;
}

VgOrvandineIMU::VgOrvandineIMU(unsigned long firstBus, unsigned long secondBus, VgTickSource ticks)
    : m_firstBus(static_cast<std::uint32_t>(firstBus)),
      m_secondBus(static_cast<std::uint32_t>(secondBus)),
      m_ticks(ticks ? std::move(ticks) : VgTickSource(vgTickCount))
{
    if (initGyroscope() != 0)
        m_secondBus = 0;
    if (initAccelerometer2() != 0)
        m_secondBus = 0;
    if (initAccelerometer1() != 0)
        m_firstBus = 0;
    for (int i = 0; i < 6; ++i) {
        m_highPass.push_back(std::make_unique<BiquadFilter>(0.5f, 100, BiquadFilter::HighPass, 1.41f));
        m_lowPass.push_back(std::make_unique<BiquadFilter>(40.0f, 100, BiquadFilter::LowPass, 1.41f));
    }
}

bool VgOrvandineIMU::convertRaw(const std::uint8_t* raw, int count, float* out, float fullScale, int byteOrder)
{
    if (!raw || !out || count < 2 || count % 2 != 0)
        return false;
    for (int i = 0; i < count / 2; ++i) {
        const std::uint8_t a = raw[2 * i], b = raw[2 * i + 1];
        const int r = (byteOrder & 1) ? (b << 8 | a) : (a << 8 | b);
        const int counts = r < 32768 ? r : r - 65535;
        out[i] = static_cast<float>(counts) * (fullScale / 32768.0f);
    }
    return true;
}

bool VgOrvandineIMU::transfer(bool isRead, std::uint32_t handle, int address, int reg, std::uint8_t* buffer, int total,
                              int chunk)
{
    if (!buffer || total < 1 || chunk < 1 || chunk > 62 || total % chunk != 0 || handle == 0 || address < 0 || reg < 0)
        return false;
    uEye::Sdk& sdk = uEye::sdk();
    for (int offset = 0; offset < total; offset += chunk) {
        const auto r = static_cast<std::uint32_t>(reg + offset);
        const int rc = isRead ? sdk.readI2C(handle, address, r, buffer + offset, chunk)
                              : sdk.writeI2C(handle, address, r, buffer + offset, chunk);
        if (rc != uEye::kSuccess) {
            int code = 0;
            const char* text = nullptr;
            sdk.getLastError(handle, code, text);
            const char* function = isRead ? "readI2C" : "writeI2C";
            if (text && *text)
                VgLogging::log(__FILE__, __LINE__, function, 1000, L"is_ReadI2C err %d text %hs", code, text);
            else
                VgLogging::log(__FILE__, __LINE__, function, 1000, L"is_ReadI2C err %d", rc);
            return false;
        }
    }
    return true;
}

bool VgOrvandineIMU::readI2C(std::uint32_t handle, int address, int reg, std::uint8_t* buffer, int total, int chunk)
{
    return transfer(true, handle, address, reg, buffer, total, chunk);
}

bool VgOrvandineIMU::writeI2C(std::uint32_t handle, int address, int reg, std::uint8_t* buffer, int total, int chunk)
{
    return transfer(false, handle, address, reg, buffer, total, chunk);
}

int VgOrvandineIMU::writeSetUp(std::uint32_t handle, int address, const std::uint8_t (*values)[2], int count)
{
    for (int i = 0; i < count; ++i) {
        std::uint8_t v = values[i][1];
        if (!writeI2C(handle, address, values[i][0], &v, 1, 1))
            return 1;
    }
    return 0;
}

int VgOrvandineIMU::initGyroscope()
{
    std::uint8_t id = 0;
    if (m_secondBus == 0 || !readI2C(m_secondBus, kGyroscope, 0x0F, &id, 1, 1) || id != 0xD4)
        return 1;
    static constexpr std::uint8_t kSetUp[][2] = {{0x20, 0x3F}, {0x23, 0x10}, {0x24, 0x40}, {0x2E, 0x40}};
    return writeSetUp(m_secondBus, kGyroscope, kSetUp, 4);
}

int VgOrvandineIMU::initAccelerometer2()
{
    std::uint8_t control = 0;
    if (m_secondBus == 0 || !readI2C(m_secondBus, kAccelerometer2, 0x20, &control, 1, 1))
        return 1;
    static constexpr std::uint8_t kSetUp[][2] = {{0x20, 0x57}, {0x23, 0x10}, {0x24, 0x40}, {0x2E, 0x80}};
    return writeSetUp(m_secondBus, kAccelerometer2, kSetUp, 4);
}

int VgOrvandineIMU::initAccelerometer1()
{
    std::uint8_t id = 0;
    if (m_firstBus == 0 || !readI2C(m_firstBus, kAccelerometer1, 0x0D, &id, 1, 1) || id != 0x1A)
        return 1;
    static constexpr std::uint8_t kSetUp[][2] = {{0x09, 0x40}, {0x0E, 0x01}, {0x2A, 0x19}};
    return writeSetUp(m_firstBus, kAccelerometer1, kSetUp, 3);
}

void VgOrvandineIMU::stamp(std::vector<Sample>& samples, std::uint64_t now) const
{
    const auto n = static_cast<std::uint64_t>(samples.size());
    for (std::uint64_t k = 1; k <= n; ++k)
        samples[k - 1].time = now - (n - k + 1) * kSamplePeriodMs;
}

// Gyroscope and second accelerometer: count in 0x2F, samples in 0x28-0x2D,
// a byte per transfer, low byte first.
int VgOrvandineIMU::readFifoChip(std::uint32_t handle, int address, float fullScale, std::vector<Sample>& samples,
                                 bool accelMap)
{
    samples.clear();
    std::uint8_t status = 0, source = 0;
    if (!readI2C(handle, address, 0x27, &status, 1, 1) || !readI2C(handle, address, 0x2F, &source, 1, 1))
        return 1;
    const int n = std::min(source & 0x3F, kMaxSamples);
    for (int i = 0; i < n; ++i) {
        std::uint8_t raw[6];
        float v[3];
        if (!readI2C(handle, address, 0x28, raw, 6, 1) || !convertRaw(raw, 6, v, fullScale, 1))
            return 1;
        if (accelMap)
            samples.push_back({-v[1], -v[0], v[2], 0});
        else
            samples.push_back({v[0], v[1], v[2], 0});
    }
    return 0;
}

// First accelerometer: count in 0x00, one six-byte read from 0x01, high byte first.
int VgOrvandineIMU::readAccelerometer1FIFO(std::uint64_t now)
{
    m_accel1.clear();
    std::uint8_t status = 0;
    if (!readI2C(m_firstBus, kAccelerometer1, 0x00, &status, 1, 1))
        return 1;
    const int n = std::min(status & 0x3F, kMaxSamples);
    for (int i = 0; i < n; ++i) {
        std::uint8_t raw[6];
        float v[3];
        if (!readI2C(m_firstBus, kAccelerometer1, 0x01, raw, 6, 6) || !convertRaw(raw, 6, v, kAccelFullScale, 0))
            return 1;
        m_accel1.push_back({v[0], -v[1], v[2], 0});
    }
    stamp(m_accel1, now);
    return 0;
}

void VgOrvandineIMU::filterMeans(const std::vector<Sample>& samples, int firstFilter, float* means)
{
    for (const Sample& s : samples) {
        const float axes[3] = {s.x, s.y, s.z};
        for (int i = 0; i < 3; ++i) {
            BiquadFilter& hp = *m_highPass[firstFilter + i];
            BiquadFilter& lp = *m_lowPass[firstFilter + i];
            hp.step(axes[i]);
            lp.step(hp.output());
            means[i] += lp.output();
        }
    }
    for (int i = 0; i < 3; ++i)
        means[i] /= static_cast<float>(samples.size());
}

int VgOrvandineIMU::read(float gravity[3], float meanAccelerations[6], float angularRate[3], std::uint64_t& time)
{
    time = m_ticks();
    if (m_secondBus == 0 || m_firstBus == 0)
        return 1;
    if (readFifoChip(m_secondBus, kGyroscope, kGyroFullScale, m_gyro, false) != 0 || m_gyro.empty())
        return 1;
    stamp(m_gyro, time);
    if (readFifoChip(m_secondBus, kAccelerometer2, kAccelFullScale, m_accel2, true) != 0 || m_accel2.empty())
        return 1;
    stamp(m_accel2, time);
    if (readAccelerometer1FIFO(time) != 0 || m_accel1.empty())
        return 1;

    for (int i = 0; i < 6; ++i)
        meanAccelerations[i] = 0.0f;
    filterMeans(m_accel2, 0, meanAccelerations);
    filterMeans(m_accel1, 3, meanAccelerations + 3);

    const Sample& g = m_accel2.back();
    const float length = std::sqrt(g.x * g.x + g.y * g.y + g.z * g.z);
    gravity[0] = g.x / length;
    gravity[1] = g.y / length;
    gravity[2] = g.z / length;
    const Sample& w = m_gyro.back();
    angularRate[0] = w.x;
    angularRate[1] = w.y;
    angularRate[2] = w.z;
    return 0;
}
