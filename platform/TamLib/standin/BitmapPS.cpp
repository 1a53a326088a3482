/*
 * Stores a bitmap in rows of 24 or 32 bits per pixel, each padded to a multiple of four bytes, and
 * gives access to single pixels.
 */
#include "TamLib/BitmapPS.h"

#include <algorithm>
#include <cstring>

namespace Tamv6m2p4i30t0 {

// Negative sizes become 0 and every depth except 24 becomes 32. Five pixels at 24 bits need 15
// bytes, and (15 + 3) & ~3 makes the row 16.
BitmapPS::BitmapPS(int width, int height, int bitsPerPixel)
    : m_width(std::max(0, width)),
      m_height(std::max(0, height)),
      m_bitsPerPixel(bitsPerPixel == 24 ? 24 : 32),
      m_bytesPerLine(((m_width * (m_bitsPerPixel / 8)) + 3) & ~3),
      m_bits(static_cast<std::size_t>(m_bytesPerLine) * m_height, 0)
{
}

std::uint32_t BitmapPS::pixel(int x, int y) const
{
    const std::uint8_t* p = line(y) + x * (m_bitsPerPixel / 8);
    if (m_bitsPerPixel == 24) return p[0] | (p[1] << 8) | (p[2] << 16);
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void BitmapPS::setPixel(int x, int y, std::uint32_t colour)
{
    std::uint8_t* p = line(y) + x * (m_bitsPerPixel / 8);
    // The colour's top byte is dropped here, so pixel() returns it as 0.
    if (m_bitsPerPixel == 24) {
        p[0] = static_cast<std::uint8_t>(colour);
        p[1] = static_cast<std::uint8_t>(colour >> 8);
        p[2] = static_cast<std::uint8_t>(colour >> 16);
        return;
    }
    std::memcpy(p, &colour, sizeof colour);
}

void BitmapPS::fill(std::uint32_t colour)
{
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x) setPixel(x, y, colour);
}

} // namespace Tamv6m2p4i30t0
