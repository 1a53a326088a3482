// The CRC of the record checksums (which never leave memory): CRC-32C by the
// processor's crc32 instruction where it has one (several times the speed of
// the file library's table-driven CRC-32 on short records), else the file
// library's CRC-32. Chains like it: recordCrc(recordCrc(0, a), b) is the CRC
// of a followed by b. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tamv6m2p4i30t0 {

std::uint32_t recordCrc(std::uint32_t initial, const std::uint8_t* bytes, std::size_t length);

} // namespace Tamv6m2p4i30t0
