// The device-memory image a scanner leaves the factory with: the store's
// header and table of contents, and its entries packed from 0x880.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace KyrSim {

struct MemoryEntry {
    std::string name; // at most 8 characters
    std::vector<std::uint8_t> data; // padded with zeros to a multiple of 32
};

// The 256 KiB image (unused bytes 0xFF, as erased chips read).
std::vector<std::uint8_t> factoryMemoryImage(const std::vector<MemoryEntry>& entries);

} // namespace KyrSim
