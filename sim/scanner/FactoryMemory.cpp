/*
 * Builds a whole memory image from a list of named entries. A little-endian header sits at 0, a
 * table of 32-byte records starts at 0x80, and the data follows back to back. An entry that breaks
 * a limit throws, so no partly filled image is returned.
 */
#include "sim/scanner/FactoryMemory.h"

#include "sim/scanner/MemoryImage.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace KyrSim {

namespace {
constexpr std::uint32_t kMagic = 0x0FA507EE;
constexpr std::uint32_t kDataStart = 0x880;
constexpr std::uint16_t kVersion = 0x0300;
constexpr std::size_t kTocStart = 0x80;
constexpr std::size_t kRecordSize = 32;
// 64 records of 32 bytes span 0x80 to 0x880 exactly; one more would run into the data.
constexpr std::size_t kMaxEntries = 64;

void putLe32(std::vector<std::uint8_t>& image, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        image[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
} // namespace

std::vector<std::uint8_t> factoryMemoryImage(const std::vector<MemoryEntry>& entries)
{
    if (entries.size() > kMaxEntries)
        throw std::invalid_argument("too many device memory entries");
    std::vector<std::uint8_t> image(MemoryImage::kSize, 0xFF);
    // Zeros here leave short names zero-padded and unused records blank.
    std::fill_n(image.begin(), kDataStart, 0);
    putLe32(image, 0, kMagic);
    putLe32(image, 4, kDataStart);
    image[8] = kVersion & 0xFF;
    image[9] = kVersion >> 8;

    std::uint32_t start = kDataStart;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const MemoryEntry& e = entries[i];
        if (e.name.empty() || e.name.size() > 8)
            throw std::invalid_argument("bad device memory entry name");
        // Rounds up to 32: 1 byte takes 32, 33 take 64, and empty data gives 0, which is refused
        // below.
        const auto size = static_cast<std::uint32_t>((e.data.size() + 31) / 32 * 32);
        if (size == 0 || start + size > MemoryImage::kSize)
            throw std::invalid_argument("device memory entry does not fit");
        std::fill_n(image.begin() + start, size, 0);
        std::copy(e.data.begin(), e.data.end(), image.begin() + start);
        const std::size_t record = kTocStart + kRecordSize * i;
        std::memcpy(image.data() + record, e.name.data(), e.name.size());
        putLe32(image, record + 8, start);
        putLe32(image, record + 12, size);
        start += size;
    }
    return image;
}

} // namespace KyrSim
