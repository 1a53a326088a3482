/*
 * Computes CRC-32 through zlib; a null or empty buffer leaves the running value as it was.
 */
#include "KyrFile/KyrCompress.h"

#include <zlib.h>

namespace KyrCompress {

std::uint32_t crc32(std::uint32_t initial, const void* bytes, std::size_t length)
{
    if (!bytes || length == 0) {
        return initial;
    }
    return static_cast<std::uint32_t>(::crc32_z(initial, static_cast<const Bytef*>(bytes), length));
}

} // namespace KyrCompress
