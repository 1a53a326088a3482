// The bytes of the scanner's device-memory chips, kept in a file so that a
// simulated scanner keeps its memory between runs. Every change is written
// through to the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace KyrSim {

class MemoryImage {
public:
    static constexpr std::size_t kSize = 0x40000;

    // An empty path keeps the memory in RAM only. loaded() tells whether the
    // file existed with the right size and was read.
    explicit MemoryImage(std::string path);
    ~MemoryImage();
    MemoryImage(const MemoryImage&) = delete;
    MemoryImage& operator=(const MemoryImage&) = delete;

    bool loaded() const { return m_loaded; }
    const std::string& path() const { return m_path; }

    std::uint8_t byte(std::size_t address) const { return m_bytes[address]; }
    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }
    void store(std::size_t address, const std::uint8_t* data, std::size_t count);
    // Replaces the whole memory (a fresh scanner's image).
    void assign(const std::vector<std::uint8_t>& bytes);

private:
    void writeThrough(std::size_t address, std::size_t count);

    std::string m_path;
    std::vector<std::uint8_t> m_bytes;
    int m_fd = -1;
    bool m_loaded = false;
};

} // namespace KyrSim
