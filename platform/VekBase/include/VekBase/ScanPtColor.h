// The host's scan-point record with a colour, over a position type: three
// floats give the 18-byte record of the point store, three doubles the
// 30-byte record of collected points. After the position come the 16-bit
// packed normal (0 is (0, 0, 1)), the colour bytes red, green, blue and the
// flag byte (bit 0: r, g, b hold a colour).
//
// The record is packed, so its position is often not aligned: read and write
// it through getPosition and setPosition (copies), never by reference.
#pragma once

#include "VekBase/Vec.h"

#include <cstdint>
#include <cstring>

namespace Vek_1_1 {

#pragma pack(push, 1)
template <class Position>
struct ScanPtColor {
    static constexpr std::uint8_t kColorValid = 0x1;

    Position position{};
    std::uint16_t normal = 0;
    std::uint8_t r = 0, g = 0, b = 0;
    std::uint8_t flags = 0;

    // The position comes first in the record.
    Position getPosition() const
    {
        Position p;
        std::memcpy(static_cast<void*>(&p), static_cast<const void*>(this), sizeof p);
        return p;
    }
    void setPosition(const Position& p) { std::memcpy(static_cast<void*>(this), static_cast<const void*>(&p), sizeof p); }
};
#pragma pack(pop)

static_assert(sizeof(ScanPtColor<Vec3d<float>>) == 18);
static_assert(sizeof(ScanPtColor<Vec3d<double>>) == 30);

} // namespace Vek_1_1
