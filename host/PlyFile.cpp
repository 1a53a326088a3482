#include "PlyFile.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace KyrHost {

namespace {

static_assert(std::endian::native == std::endian::little, "PLY files are written little-endian");

#pragma pack(push, 1)
struct PlyVertex {
    float x, y, z, u, v;
    std::uint8_t bright;
};
#pragma pack(pop)

} // namespace

void writeSparsePly(const std::filesystem::path& file, const float* points, int count, int columns)
{
    if (count < 0 || (count > 0 && (!points || columns < 9))) {
        throw std::runtime_error(file.string() + ": not a sparse point matrix");
    }
    std::vector<PlyVertex> vertices(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const float* row = points + static_cast<std::ptrdiff_t>(i) * columns;
        std::int32_t bright = 0;
        std::memcpy(&bright, &row[8], sizeof bright);
        vertices[i] = {row[2], row[3], row[4], row[0], row[1], static_cast<std::uint8_t>(bright != 0)};
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "ply\nformat binary_little_endian 1.0\n"
        << "comment sparse 3-D points of one frame, scanner coordinates in metres\n"
        << "element vertex " << count << "\n"
        << "property float x\nproperty float y\nproperty float z\n"
        << "property float u\nproperty float v\nproperty uchar bright\nend_header\n";
    out.write(reinterpret_cast<const char*>(vertices.data()),
              static_cast<std::streamsize>(vertices.size() * sizeof(PlyVertex)));
    if (!out.flush()) {
        throw std::runtime_error(file.string() + ": cannot write the PLY file");
    }
}

} // namespace KyrHost
