// Positional access of the containers: an index of 0x80000000 or more is a
// negative number that counts from the end (0xFFFFFFFF the last entry).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace Tamv6m2p4i30t0 {

// The position of `index` among `count` entries, counting back from the end
// at most `maxFromEnd` entries; nothing when it falls outside.
inline std::optional<std::size_t> positionOf(std::uint32_t index, std::size_t count,
                                             std::uint32_t maxFromEnd = 0x80000000u)
{
    if (index < 0x80000000u) return index < count ? std::optional<std::size_t>(index) : std::nullopt;
    const std::uint32_t fromEnd = 0u - index;  // 1 for 0xFFFFFFFF
    if (fromEnd > maxFromEnd || fromEnd > count) return std::nullopt;
    return count - fromEnd;
}

} // namespace Tamv6m2p4i30t0
