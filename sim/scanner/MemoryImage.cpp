/*
 * Keeps the memory in a byte vector and mirrors it into a file when a path was given. The
 * constructor either adopts an existing file or resets it to blank. Later changes go to the vector
 * first, then the affected range goes to the file through a descriptor held open until
 * destruction.
 */
#include "sim/scanner/MemoryImage.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace KyrSim {

MemoryImage::MemoryImage(std::string path) : m_path(std::move(path)), m_bytes(kSize, 0xFF)
{
    if (m_path.empty())
        return;
    m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (m_fd < 0)
        throw std::runtime_error("cannot open device memory file " + m_path);
    struct stat st {};
    // Anything but a full read of exactly kSize bytes, a newly created file included, falls
    // through to the reset and leaves loaded() false.
    if (::fstat(m_fd, &st) == 0 && static_cast<std::size_t>(st.st_size) == kSize &&
        ::pread(m_fd, m_bytes.data(), kSize, 0) == static_cast<ssize_t>(kSize)) {
        m_loaded = true;
        return;
    }
    // A short read may already have overwritten part of the buffer.
    std::fill(m_bytes.begin(), m_bytes.end(), 0xFF);
    if (::ftruncate(m_fd, 0) != 0)
        throw std::runtime_error("cannot reset device memory file " + m_path);
    writeThrough(0, kSize);
}

MemoryImage::~MemoryImage()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void MemoryImage::store(std::size_t address, const std::uint8_t* data, std::size_t count)
{
    if (address >= kSize)
        return;
    // The address is below kSize here, so the subtraction cannot wrap; 16 bytes at 0x3FFF8 are cut
    // to 8.
    count = std::min(count, kSize - address);
    std::memcpy(m_bytes.data() + address, data, count);
    writeThrough(address, count);
}

void MemoryImage::assign(const std::vector<std::uint8_t>& bytes)
{
    std::fill(m_bytes.begin(), m_bytes.end(), 0xFF);
    std::copy_n(bytes.begin(), std::min(bytes.size(), kSize), m_bytes.begin());
    writeThrough(0, kSize);
}

void MemoryImage::writeThrough(std::size_t address, std::size_t count)
{
    if (m_fd < 0)
        return;
    // A short write counts as a failure; the vector already holds the new bytes when this throws.
    if (::pwrite(m_fd, m_bytes.data() + address, count, static_cast<off_t>(address)) != static_cast<ssize_t>(count))
        throw std::runtime_error("cannot write device memory file " + m_path);
}

} // namespace KyrSim
