// Feeds arbitrary bytes to the readers of the scan repository's files: a
// scan's data file (".scan"), its metadata file (".meta") and the index of
// the repository ("RawScans/scans.index"). The first byte picks the reader.
// A data file that reads has as many records as its grid and no more than
// its bytes hold; no name from an index reaches outside the repository.
#include "platform/TamLib/standin/ScanFile.h"

#include "TamLib/ScanDataRepository.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace Tam = Tamv6m2p4i30t0;
namespace fs = std::filesystem;

namespace {

// The input as a file that lives in memory only: nothing is left behind.
fs::path memoryFile(const std::uint8_t* data, std::size_t size)
{
    static const int fd = ::memfd_create("kyr_fuzz_scan", 0);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    return "/proc/self/fd/" + std::to_string(fd);
}

void readData(const std::uint8_t* data, std::size_t size, std::int64_t maxPoints)
{
    int rows = -1, cols = -1;
    std::vector<Tam::ScanPoint> records;
    if (Tam::ScanFile::readData(memoryFile(data, size), rows, cols, records, maxPoints) != 0) return;
    if (rows < 0 || cols < 0) std::abort();
    const auto grid = static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(cols);
    if (maxPoints < 0 && records.size() != grid) std::abort();  // a whole read gives the whole grid
    if (records.size() * 18 > size) std::abort();                // more records than bytes
}

void readMeta(const std::uint8_t* data, std::size_t size)
{
    Tam::ScanFile::Meta meta;
    Tam::ScanFile::readMeta(memoryFile(data, size), meta);
}

// A folder of the memory file system for the run, removed at its end.
struct ScratchFolder {
    const fs::path path = fs::path("/dev/shm") / ("kyr_fuzz_" + std::to_string(::getpid()));
    ScratchFolder() { fs::create_directories(path / "RawScans"); }
    ~ScratchFolder() { fs::remove_all(path); }
};

// A repository of its own; its index is the input.
void readIndex(const std::uint8_t* data, std::size_t size)
{
    static const ScratchFolder scratch;
    const fs::path& folder = scratch.path;
    std::ofstream(folder / "RawScans" / "scans.index", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    const Tam::ScanDataRepository repository(folder);
    for (const fs::path& file : repository.recordedFiles()) {
        const fs::path inside = file.lexically_normal().lexically_relative(folder / "RawScans");
        if (inside.empty() || *inside.begin() == "..") std::abort();  // a name that reaches outside
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::uint8_t pick = data[0] % 4;
    ++data;
    --size;
    switch (pick) {
    case 0: readData(data, size, -1); break;
    case 1: readData(data, size, 7); break;
    case 2: readMeta(data, size); break;
    default: readIndex(data, size); break;
    }
    return 0;
}
