/*
 * Produces motion samples lazily: nothing runs in the background, and asking a FIFO for its count
 * or a sample first catches up with the clock. Writing the enabling value to a chip's control
 * register starts sampling, and reads then report the count and hand out raw values. Both chip
 * classes build on MotionFifo and differ in register layout, byte order and the way a sample is
 * fetched.
 */
#include "sim/scanner/MotionChips.h"

#include <algorithm>
#include <cmath>

namespace KyrSim {

void MotionFifo::start()
{
    m_started = true;
    m_samples.clear();
    // The next multiple of the period strictly after now: 25 ms gives 30, and exactly 30 gives 40.
    m_nextMs = (std::floor(m_clock.nowMs() / kPeriodMs) + 1.0) * kPeriodMs;
}

void MotionFifo::refill()
{
    if (!m_started)
        return;
    const double now = m_clock.nowMs();
    // A long pause only keeps the newest samples; skip what the FIFO would drop.
    const double oldestKept = now - kPeriodMs * (m_depth + 1);
    // Bounds the sampler calls after a pause while staying on the tick grid. With depth 32, now
    // 1000 and the next tick at 100, the tick jumps to 670; the loop then takes 33 samples and
    // drops one.
    if (m_nextMs < oldestKept) {
        m_nextMs += std::ceil((oldestKept - m_nextMs) / kPeriodMs) * kPeriodMs;
        m_overflow = true;
    }
    for (; m_nextMs < now; m_nextMs += kPeriodMs) {
        m_samples.push_back(m_sampler(m_nextMs));
        if (static_cast<int>(m_samples.size()) > m_depth) {
            m_samples.pop_front();
            m_overflow = true;
        }
    }
}

int MotionFifo::waiting()
{
    refill();
    return static_cast<int>(m_samples.size());
}

bool MotionFifo::pop(std::uint16_t raw[3])
{
    refill();
    if (m_samples.empty())
        return false;
    const Eigen::Vector3d v = m_samples.front();
    m_samples.pop_front();
    for (int i = 0; i < 3; ++i) {
        // Clamping before the cast makes large readings saturate instead of wrapping; -1 becomes
        // 0xFFFF.
        const long counts = std::clamp(std::lround(v[i] / m_scale), -32768L, 32767L);
        raw[i] = static_cast<std::uint16_t>(counts);
    }
    // The overflow flag lasts until the FIFO has been drained.
    if (m_samples.empty())
        m_overflow = false;
    return true;
}

bool FifoMotionChip::write(std::uint32_t registerArg, const std::uint8_t* data, int count)
{
    // Register arguments carrying the two-byte or no-register flag exceed 0xFF, so they are not
    // acknowledged.
    if (count != 1 || registerArg > 0xFF)
        return false;
    m_registers[registerArg] = data[0];
    if (registerArg == 0x20 && data[0] == m_enableValue)
        m_fifo.start();
    return true;
}

bool FifoMotionChip::read(std::uint32_t registerArg, std::uint8_t* data, int count)
{
    if (count != 1 || registerArg > 0xFF)
        return false;
    if (registerArg == m_idRegister) {
        data[0] = m_identity;
    } else if (registerArg == 0x2F) {
        // The count has six bits, hence the cap at 63; 0x40 marks overflow and 0x20 empty.
        // waiting() must run before overflowed(), since its refill can set the flag.
        const int n = std::min(m_fifo.waiting(), 63);
        data[0] = static_cast<std::uint8_t>(n | (m_fifo.overflowed() ? 0x40 : 0) | (n == 0 ? 0x20 : 0));
    } else if (registerArg == 0x27) {
        data[0] = m_fifo.waiting() > 0 ? 0x0F : 0x00;
    } else if (registerArg >= 0x28 && registerArg <= 0x2D) {
        // The first output byte read pops a sample, which is then held so that the other bytes
        // belong to it. Reading 0x2D releases it, so that register must come last. With nothing
        // waiting the bytes read as zero.
        if (!m_haveCurrent)
            m_haveCurrent = m_fifo.pop(m_current);
        const std::uint32_t offset = registerArg - 0x28;
        const std::uint16_t word = m_haveCurrent ? m_current[offset / 2] : 0;
        data[0] = static_cast<std::uint8_t>(offset % 2 == 0 ? word & 0xFF : word >> 8);
        if (registerArg == 0x2D)
            m_haveCurrent = false;
    } else {
        const auto it = m_registers.find(registerArg);
        data[0] = it == m_registers.end() ? 0 : it->second;
    }
    return true;
}

bool BurstAccelerometerChip::write(std::uint32_t registerArg, const std::uint8_t* data, int count)
{
    if (count != 1 || registerArg > 0xFF)
        return false;
    m_registers[registerArg] = data[0];
    if (registerArg == 0x2A && (data[0] & 0x01))
        m_fifo.start();
    return true;
}

bool BurstAccelerometerChip::read(std::uint32_t registerArg, std::uint8_t* data, int count)
{
    if (registerArg > 0xFF || count < 1)
        return false;
    if (registerArg == 0x01 && count == 6) {
        std::uint16_t raw[3] = {};
        // One burst takes a whole sample; when the FIFO is empty, raw keeps its zeros and the read
        // still succeeds.
        m_fifo.pop(raw);
        for (int i = 0; i < 3; ++i) {
            data[2 * i] = static_cast<std::uint8_t>(raw[i] >> 8);
            data[2 * i + 1] = static_cast<std::uint8_t>(raw[i] & 0xFF);
        }
        return true;
    }
    if (count != 1)
        return false;
    if (registerArg == 0x0D) {
        data[0] = 0x1A;
    } else if (registerArg == 0x00) {
        const int n = std::min(m_fifo.waiting(), 63);
        data[0] = static_cast<std::uint8_t>(n | (m_fifo.overflowed() ? 0x80 : 0));
    } else {
        const auto it = m_registers.find(registerArg);
        data[0] = it == m_registers.end() ? 0 : it->second;
    }
    return true;
}

} // namespace KyrSim
