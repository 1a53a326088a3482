/*
 * Keeps a process-wide model context whose mutex guards a colour list, handed in and out by value.
 * theContext() yields null until installContext() has run.
 */
#include "Tam3d/ModelContext3d.h"

#include <atomic>
#include <cmath>
#include <memory>

namespace Tamv6m2p4i30t0 {

namespace {
std::atomic<_3ModelContext*> g_context{nullptr};

// Expects a hue of at least 0 and full saturation. Hue 157.5 with value 0.7 gives h = 2.625, so
// green is 0.7 and blue 0.7 * 0.625 = 0.4375.
Color3d<unsigned char> fromHue(double hue, double value)
{
    const double h = std::fmod(hue, 360.0) / 60.0;
    const double x = value * (1.0 - std::abs(std::fmod(h, 2.0) - 1.0));
    double r = 0, g = 0, b = 0;
    switch (static_cast<int>(h)) {
    case 0: r = value, g = x; break;
    case 1: r = x, g = value; break;
    case 2: g = value, b = x; break;
    case 3: g = x, b = value; break;
    case 4: r = x, b = value; break;
    default: r = value, b = x; break;
    }
    const auto byte = [](double v) { return static_cast<unsigned char>(std::lround(v * 255.0)); };
    return {byte(r), byte(g), byte(b)};
}
} // namespace

std::vector<Color3d<unsigned char>> _3ModelContext::getScanPointColors() const
{
    std::lock_guard lock(m_mutex);
    return m_colours;
}

void _3ModelContext::setScanPointColors(std::vector<Color3d<unsigned char>> colours)
{
    std::lock_guard lock(m_mutex);
    m_colours = std::move(colours);
}

void _3ModelContext::generateColorTable()
{
    std::lock_guard lock(m_mutex);
    // Colours already set are kept.
    if (!m_colours.empty()) return;
    // Steps of 157.5 degrees visit 16 different hues while keeping neighbours far apart; odd
    // entries are darker.
    for (int i = 0; i < 16; ++i) m_colours.push_back(fromHue(i * 360.0 * 7.0 / 16.0, i % 2 ? 0.7 : 1.0));
}

_3ModelContext* _3Models::theContext() { return g_context.load(); }

void _3Models::installContext()
{
    // Kept for the life of the process.
    static _3ModelContext* const context = new _3ModelContext();
    g_context.store(context);
}

} // namespace Tamv6m2p4i30t0
