/*
 * Each call to next() stamps one ring slot, waits while the slot before it is too recent, and
 * divides by the time to the slot due to be overwritten next.
 */
#include "src/Projector/FrameRateCap.h"

#include <utility>

namespace Kyr::Projector {

FrameRateCap::FrameRateCap(VgTickSource ticks, std::function<void(int ms)> sleep)
    : m_ticks(std::move(ticks)), m_sleep(std::move(sleep))
{
    m_stamps[9] = m_ticks();
}

double FrameRateCap::next(double fps)
{
    const std::size_t current = static_cast<std::size_t>(m_index);
    m_stamps[current] = m_ticks();
    if (fps > 0.0) {
        const std::size_t previous = (current + 9) % 10;
        while (static_cast<double>(m_stamps[current] - m_stamps[previous]) < 1000.0 / fps) {
            if (m_sleep)
                m_sleep(10);
            // Stamped again after the wait, so the next frame is measured from the release: 25 fps
            // means 40 ms between stamps.
            m_stamps[current] = m_ticks();
        }
    }
    const std::size_t oldest = (current + 1) % 10;
    m_index = static_cast<int>(oldest);
    return 10000.0 / static_cast<double>(m_stamps[current] - m_stamps[oldest]);
}

} // namespace Kyr::Projector
