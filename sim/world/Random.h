// Stateless hashing for the simulated world: the same inputs give the same
// numbers on any thread and in any order, so renders are reproducible from a
// seed whatever the thread count.
#pragma once

#include <cstdint>

namespace sim {

// One step of the splitmix64 finaliser: a well-mixed 64-bit value.
constexpr std::uint64_t mix64(std::uint64_t z)
{
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A key made of a seed and up to three integers (order matters).
constexpr std::uint64_t hashKey(std::uint64_t seed, std::int64_t a, std::int64_t b = 0, std::int64_t c = 0)
{
    constexpr std::uint64_t golden = 0x9E3779B97F4A7C15ull;
    std::uint64_t h = mix64(seed + golden);
    h = mix64(h ^ (static_cast<std::uint64_t>(a) + golden));
    h = mix64(h ^ (static_cast<std::uint64_t>(b) + 2 * golden));
    return mix64(h ^ (static_cast<std::uint64_t>(c) + 3 * golden));
}

// The top 24 bits of a hash as a value in [0, 1).
constexpr float unitFloat(std::uint64_t h)
{
    return static_cast<float>(h >> 40) * (1.0f / 16777216.0f);
}

} // namespace sim
