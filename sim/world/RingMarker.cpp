/*
 * Reduces 16-bit ring words to canonical code numbers and tells which points of a marker carry
 * ink. The validity test, the decoder and the code list all rest on the smallest rotation, so a
 * word read from any starting sector decodes to the code that was drawn.
 */
#include "sim/world/RingMarker.h"

#include <bit>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

namespace sim {

namespace {

std::uint16_t rotateLeft(std::uint16_t word, int k)
{
    return static_cast<std::uint16_t>(std::rotl(word, k));
}

bool aperiodic(std::uint16_t word)
{
    // A period of a 16-bit cycle divides 16: testing rotations by 1, 2, 4 and 8 is enough.
    for (int k : {8, 4, 2, 1})
        if (rotateLeft(word, k) == word)
            return false;
    return true;
}

} // namespace

std::uint16_t smallestRotation(std::uint16_t word)
{
    std::uint16_t best = word;
    for (int k = 1; k < RingMarkerGeometry::kSectors; ++k)
        best = std::min(best, rotateLeft(word, k));
    return best;
}

bool isValidRingCode(int code)
{
    if (code < kMinRingCode || code > 0xFFFF)
        return false;
    const auto word = static_cast<std::uint16_t>(code);
    // For example 1003 passes: it starts with its longest run of zeros, has no period and has
    // eight set bits. 1001 fails with seven set bits, and 1000 fails because a turn by three bits
    // gives 125.
    return smallestRotation(word) == word && aperiodic(word) && std::popcount(word) % 2 == 0;
}

std::optional<int> decodeRingWord(std::uint16_t word)
{
    const int code = smallestRotation(word);
    if (!isValidRingCode(code))
        return std::nullopt;
    return code;
}

const std::vector<int>& validRingCodes()
{
    // Built on the first call only; later calls get a reference to the same list, which lives
    // until the program ends.
    static const std::vector<int> codes = [] {
        std::vector<int> out;
        for (int c = kMinRingCode; c <= 0xFFFF; ++c)
            if (isValidRingCode(c))
                out.push_back(c);
        return out;
    }();
    return codes;
}

bool ringMarkerInk(int code, double x, double y)
{
    if (!isValidRingCode(code))
        throw std::invalid_argument("not a valid ring-marker code: " + std::to_string(code));
    using G = RingMarkerGeometry;
    const double r2 = x * x + y * y;
    if (r2 < G::kDotRadius * G::kDotRadius)
        return true;
    if (r2 < G::kCodeInner * G::kCodeInner || r2 >= G::kCodeOuter * G::kCodeOuter)
        return false;
    double angle = std::atan2(y, x);
    if (angle < 0)
        angle += 2.0 * std::numbers::pi;
    // An angle just below zero can round to a full turn after the shift above, which would give
    // sector 16; the clamp keeps it in 15. At 100 degrees the sector is 4, read from bit 11.
    const int sector = std::min(G::kSectors - 1, static_cast<int>(angle / (2.0 * std::numbers::pi) * G::kSectors));
    // Sector 0 holds the word's most significant bit.
    return (code >> (G::kSectors - 1 - sector)) & 1;
}

} // namespace sim
