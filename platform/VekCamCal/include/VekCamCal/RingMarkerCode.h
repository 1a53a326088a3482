// The code scheme and print geometry of coded ring markers.
//
// Geometry, in units of the centre dot's radius r, from the centre out:
// the dark dot (0 .. 1 r), a light gap ring (1 .. 1.6 r), the code ring of
// 16 sectors of 22.5 degrees (1.6 .. 2.6 r; dark = bit 1, light = bit 0) and
// a light quiet zone up to 3.2 r, where the printed marker ends. Sectors run
// clockwise on the image of an upright, unmirrored marker.
//
// Code number: the 16 bits read around the ring from any sector (the first
// read is the most significant bit), turned cyclically to their smallest
// value. A word is a valid code when that value is at least kMinCode, the
// word is aperiodic (no turn but the full one repeats it, so the marker's
// orientation is unique) and it has an even number of set bits.
#pragma once

#include <cstdint>
#include <optional>

namespace Tamv6m2p4i30t0::RingMarkerCode {

constexpr int kSectors = 16;
constexpr int kMinCode = 1000;
constexpr double kGapInner = 1.0;   // outer edge of the dot
constexpr double kCodeInner = 1.6;
constexpr double kCodeOuter = 2.6;
constexpr double kExtent = 3.2;     // outer edge of the quiet zone

// The smallest of the 16 cyclic turns of a word.
std::uint16_t smallestRotation(std::uint16_t word);
// Whether `code` is the code number of a valid word (see above).
bool isValid(int code);
// The code number of a word read from any starting sector; empty for an invalid word.
std::optional<int> decode(std::uint16_t word);

} // namespace Tamv6m2p4i30t0::RingMarkerCode
