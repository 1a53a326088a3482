// The host's display bitmap: rows of 24-bit (B, G, R) or 32-bit (B, G, R, 0)
// pixels, each row padded to a multiple of four bytes.
#pragma once

#include "VekBase/BaseNode.h"
#include "VekBase/String.h"

#include <cstdint>
#include <vector>

namespace Tamv6m2p4i30t0 {

class BitmapPS : public Vek_1_1::BaseNode {
public:
    // The extension of the host's picture files.
    static constexpr const wchar_t* kDefaultExtension = L"bmp";

    // `bitsPerPixel` is 24 or 32 (any other value is taken as 32); negative sizes count as 0.
    BitmapPS(int width, int height, int bitsPerPixel = 32);

    int width() const { return m_width; }
    int height() const { return m_height; }
    int bitsPerPixel() const { return m_bitsPerPixel; }
    int bytesPerLine() const { return m_bytesPerLine; }
    bool empty() const { return m_width == 0 || m_height == 0; }

    std::uint8_t* line(int y) { return m_bits.data() + static_cast<std::size_t>(y) * m_bytesPerLine; }
    const std::uint8_t* line(int y) const { return m_bits.data() + static_cast<std::size_t>(y) * m_bytesPerLine; }
    // The colour 0xRRGGBB of a pixel (the low three bytes of a 32-bit pixel's
    // value for 24-bit ones; the whole 32-bit value otherwise).
    std::uint32_t pixel(int x, int y) const;
    void setPixel(int x, int y, std::uint32_t colour);
    void fill(std::uint32_t colour);

private:
    int m_width;
    int m_height;
    int m_bitsPerPixel;
    int m_bytesPerLine;
    std::vector<std::uint8_t> m_bits;
};

} // namespace Tamv6m2p4i30t0
