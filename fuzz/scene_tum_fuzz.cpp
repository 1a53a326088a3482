// Feeds arbitrary bytes to the readers of the simulator's scene description
// and of TUM trajectory files. The first byte picks the reader. Bad input is
// refused with std::runtime_error (or std::invalid_argument); a scene that
// reads writes out to text that reads back to the same scene, and every pose
// of a trajectory that reads is finite with a unit quaternion.
#include "sim/world/SceneFile.h"
#include "sim/world/TumTrajectory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

std::string memoryFile(const std::uint8_t* data, std::size_t size)
{
    static const int fd = ::memfd_create("kyr_fuzz_tum", 0);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    return "/proc/self/fd/" + std::to_string(fd);
}

// The same words, numbers equal to a few units in the last place: the reader normalises directions, and a
// direction normalised again may move by one rounding step.
bool sameText(const std::string& a, const std::string& b)
{
    std::istringstream wa(a), wb(b);
    std::string x, y;
    while (true) {
        const bool more = static_cast<bool>(wa >> x);
        if (more != static_cast<bool>(wb >> y)) return false;
        if (!more) return true;
        if (x == y) continue;
        char* endX = nullptr;
        char* endY = nullptr;
        const double u = std::strtod(x.c_str(), &endX), v = std::strtod(y.c_str(), &endY);
        if (*endX != '\0' || *endY != '\0' || !(std::abs(u - v) <= 1e-14 * std::max(1.0, std::abs(u)))) return false;
    }
}

void readScene(const std::uint8_t* data, std::size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    sim::Scene scene;
    try {
        scene = sim::readScene(in, "fuzz.scene");
    } catch (const std::runtime_error&) {
        return;
    } catch (const std::invalid_argument&) {
        return;
    }
    std::ostringstream written;
    sim::writeScene(written, scene);
    std::istringstream back(written.str());
    std::ostringstream again;
    sim::writeScene(again, sim::readScene(back, "fuzz-again.scene"));  // what was read reads back ...
    if (!sameText(again.str(), written.str())) std::abort();            // ... as the same scene
}

void readTum(const std::uint8_t* data, std::size_t size)
{
    std::vector<sim::StampedPose> poses;
    try {
        poses = sim::readTum(memoryFile(data, size));
    } catch (const std::runtime_error&) {
        return;
    } catch (const std::invalid_argument&) {
        return;
    }
    for (const sim::StampedPose& p : poses) {
        if (!std::isfinite(p.time) || !p.position.allFinite() || !p.orientation.coeffs().allFinite()) std::abort();
        if (std::abs(p.orientation.norm() - 1.0) > 1e-6) std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const bool scene = data[0] % 2 == 0;
    scene ? readScene(data + 1, size - 1) : readTum(data + 1, size - 1);
    return 0;
}
