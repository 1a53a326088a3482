// Checksums of the file library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace KyrCompress {

// CRC-32 (the zlib polynomial) of `length` bytes, continued from `initial`
// (0 to start). A null pointer with length 0 returns `initial`.
std::uint32_t crc32(std::uint32_t initial, const void* bytes, std::size_t length);

} // namespace KyrCompress
