// Feeds arbitrary bytes to the PLY readers: the scoring's reader of an
// exported point cloud and the host's test whether a file is one of its
// exports (which decides whether an export may replace it). Bad input is
// refused with std::runtime_error; a cloud that reads has as many colours and
// normals (when it has them) as points, and no more points than the file has
// bytes.
#include "host/PlyFile.h"
#include "sim/scoring/PlyCloud.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

std::string memoryFile(const std::uint8_t* data, std::size_t size)
{
    static const int fd = ::memfd_create("kyr_fuzz_ply", 0);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    return "/proc/self/fd/" + std::to_string(fd);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string file = memoryFile(data, size);
    KyrHost::isCloudExport(file);
    try {
        const sim::PlyCloud cloud = sim::readPlyCloud(file);
        if (!cloud.rgb.empty() && cloud.rgb.size() != cloud.points.size()) std::abort();
        if (!cloud.normals.empty() && cloud.normals.size() != cloud.points.size()) std::abort();
        if (cloud.points.size() * 3 > size) std::abort();  // three one-byte coordinates a point at the least
    } catch (const std::runtime_error&) {
    }
    return 0;
}
