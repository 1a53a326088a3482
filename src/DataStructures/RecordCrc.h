// The CRC of the record checksums (which never leave memory): CRC-32C by the
// processor's crc32 instruction where it has one (several times the speed of
// the file library's table-driven CRC-32 on short records), else the file
// library's CRC-32. Chains like it: recordCrc(recordCrc(0, a), b) is the CRC
// of a followed by b.
#pragma once

#include "KyrFile/KyrCompress.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

namespace Tamv6m2p4i30t0 {

namespace detail {
#if defined(__x86_64__)
__attribute__((target("sse4.2"))) inline std::uint32_t crc32cHardware(std::uint32_t initial, const std::uint8_t* bytes,
                                                                       std::size_t length)
{
    std::uint64_t c = ~initial;
    for (; length >= 8; bytes += 8, length -= 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes, 8);
        c = _mm_crc32_u64(c, word);
    }
    auto c32 = static_cast<std::uint32_t>(c);
    for (; length > 0; ++bytes, --length) c32 = _mm_crc32_u8(c32, *bytes);
    return ~c32;
}

inline bool hasCrc32Instruction()
{
    static const bool has = __builtin_cpu_supports("sse4.2");
    return has;
}
#endif
} // namespace detail

inline std::uint32_t recordCrc(std::uint32_t initial, const std::uint8_t* bytes, std::size_t length)
{
#if defined(__x86_64__)
    if (detail::hasCrc32Instruction()) return detail::crc32cHardware(initial, bytes, length);
#endif
    return KyrCompress::crc32(initial, bytes, length);
}

} // namespace Tamv6m2p4i30t0
