/*
 * Computes a chainable checksum, picking between a processor instruction and the file library at
 * run time. The two ways give different values for the same bytes, so results are comparable only
 * within one process.
 */
#include "src/DataStructures/RecordCrc.h"

#include "KyrFile/KyrCompress.h"

#include <cstring>

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

namespace Tamv6m2p4i30t0 {

namespace {
#if defined(__x86_64__)
// The attribute enables the instruction for this function alone; call it only after
// hasCrc32Instruction() has said yes.
__attribute__((target("sse4.2"))) std::uint32_t crc32cByInstruction(std::uint32_t initial, const std::uint8_t* bytes,
                                                                     std::size_t length)
{
    // Inverting here undoes the inversion of the returned value, which lets a previous result
    // serve as the initial one.
    std::uint64_t c = ~initial;
    for (; length >= 8; bytes += 8, length -= 8) {
        std::uint64_t word;
        // memcpy permits records at unaligned addresses.
        std::memcpy(&word, bytes, 8);
        c = _mm_crc32_u64(c, word);
    }
    auto c32 = static_cast<std::uint32_t>(c);
    // Takes the last 0 to 7 bytes: 20 bytes are two words and four single steps.
    for (; length > 0; ++bytes, --length) c32 = _mm_crc32_u8(c32, *bytes);
    return ~c32;
}

bool hasCrc32Instruction()
{
    static const bool has = __builtin_cpu_supports("sse4.2");
    return has;
}
#endif
} // namespace

std::uint32_t recordCrc(std::uint32_t initial, const std::uint8_t* bytes, std::size_t length)
{
#if defined(__x86_64__)
    if (hasCrc32Instruction()) return crc32cByInstruction(initial, bytes, length);
#endif
    return KyrCompress::crc32(initial, bytes, length);
}

} // namespace Tamv6m2p4i30t0
