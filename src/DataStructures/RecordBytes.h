// Little-endian fields of the fixed-size binary records (reserved bytes are
// left as they are: packages start zeroed).
#pragma once

#include "TamBase/Uuid.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "records are stored in native little-endian order");

namespace Tamv6m2p4i30t0::RecordBytes {

template <class T>
inline void put(std::uint8_t* record, std::size_t offset, T value)
{
    std::memcpy(record + offset, &value, sizeof(T));
}

template <class T>
inline T take(const std::uint8_t* record, std::size_t offset)
{
    T value;
    std::memcpy(&value, record + offset, sizeof(T));
    return value;
}

inline void putUuid(std::uint8_t* record, std::size_t offset, const Uuid& id)
{
    std::memcpy(record + offset, id.getData(), 16);
}

inline Uuid takeUuid(const std::uint8_t* record, std::size_t offset)
{
    Uuid::Bytes bytes;
    std::memcpy(bytes.data(), record + offset, 16);
    return Uuid(bytes);
}

} // namespace Tamv6m2p4i30t0::RecordBytes
