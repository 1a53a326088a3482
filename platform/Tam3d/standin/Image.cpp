/*
 * Holds a zero-filled RGBA pixel buffer, four bytes per pixel and row after row, and answers
 * bounds-checked colour and alpha lookups.
 */
#include "Tam3d/Image.h"

#include <algorithm>
#include <cstddef>

namespace Tamv6m2p4i30t0 {

Image::Image(int width, int height)
    : m_width(std::max(width, 0)), m_height(std::max(height, 0)),
      m_rgba(static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height) * 4, 0)
{
}

bool Image::getColor(int x, int y, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b) const
{
    // Outside the image r, g and b keep the caller's values, so check the result before using
    // them.
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return false;
    const std::uint8_t* p = &m_rgba[(static_cast<std::size_t>(y) * m_width + x) * 4];
    r = p[0];
    g = p[1];
    b = p[2];
    return true;
}

std::uint8_t Image::getAlpha(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return 0;
    return m_rgba[(static_cast<std::size_t>(y) * m_width + x) * 4 + 3];
}

} // namespace Tamv6m2p4i30t0
