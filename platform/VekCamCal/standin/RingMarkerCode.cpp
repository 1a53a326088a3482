/*
 * Reduces a 16-bit ring word, read from an arbitrary starting sector, to the smallest of its
 * rotations and accepts that as a code only if it passes the range, symmetry and parity tests.
 */
#include "VekCamCal/RingMarkerCode.h"

#include <algorithm>
#include <bit>
#include <iterator>

namespace Tamv6m2p4i30t0::RingMarkerCode {

namespace {

std::uint16_t turned(std::uint16_t word, int sectors) { return static_cast<std::uint16_t>(std::rotl(word, sectors)); }

bool aperiodic(std::uint16_t word)
{
    // Any period of a 16-sector cycle divides 16, so the turns by 8, 4, 2 and 1 cover them all.
    constexpr int kTurns[] = {8, 4, 2, 1};
    // A word such as 0x0101 equals its own turn by 8, so its orientation would be ambiguous.
    return std::none_of(std::begin(kTurns), std::end(kTurns), [word](int k) { return turned(word, k) == word; });
}

} // namespace

std::uint16_t smallestRotation(std::uint16_t word)
{
    // For example, 0x8001 turned by 1 is 0x0003, its smallest form.
    std::uint16_t smallest = word;
    for (int k = 1; k < kSectors; ++k)
        smallest = std::min(smallest, turned(word, k));
    return smallest;
}

bool isValid(int code)
{
    // Checked before the cast, which would cut off higher bits.
    if (code < kMinCode || code > 0xFFFF)
        return false;
    const auto word = static_cast<std::uint16_t>(code);
    return smallestRotation(word) == word && aperiodic(word) && std::popcount(word) % 2 == 0;
}

std::optional<int> decode(std::uint16_t word)
{
    const int code = smallestRotation(word);
    if (!isValid(code))
        return std::nullopt;
    return code;
}

} // namespace Tamv6m2p4i30t0::RingMarkerCode
