// The host's rendered image: width x height pixels of red, green, blue and
// alpha bytes, stored with the bottom row first as the OpenGL viewer reads
// them back. (x, y) counts x from the left and y from the bottom row.
// Alpha is 255 where something was drawn and 0 where the background shows.
#pragma once

#include "VekBase/SmartPtr.h"

#include <cstdint>
#include <vector>

namespace Tamv6m2p4i30t0 {

class Image : public Vek_1_1::RefCounted {
public:
    // Negative sizes count as 0; the pixels start black and transparent.
    Image(int width, int height);

    int width() const { return m_width; }
    int height() const { return m_height; }
    // False (the bytes untouched) outside the image.
    bool getColor(int x, int y, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b) const;
    std::uint8_t getAlpha(int x, int y) const;  // 0 outside the image
    // width * height * 4 bytes, bottom row first.
    const std::vector<std::uint8_t>& rgba() const { return m_rgba; }
    std::vector<std::uint8_t>& rgba() { return m_rgba; }

private:
    int m_width;
    int m_height;
    std::vector<std::uint8_t> m_rgba;
};

} // namespace Tamv6m2p4i30t0
