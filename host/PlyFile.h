// Binary little-endian PLY files: sparse 3-D points of one frame, and the
// point clouds the host exports.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace KyrHost {

// Writes `count` points of `columns` floats (u, v, X, Y, Z, ..., bright flag
// as int bits in column 8) as a little-endian binary PLY with the vertex
// properties x, y, z (metres, scanner coordinates), u, v (colour image
// position) and bright. Throws std::runtime_error naming the file on failure.
void writeSparsePly(const std::filesystem::path& file, const float* points, int count, int columns);

#pragma pack(push, 1)
// One point of an exported cloud, as the file holds it (27 bytes):
// position (metres), unit normal, colour.
struct CloudPoint {
    float x, y, z;
    float nx, ny, nz;
    std::uint8_t red, green, blue;
};
#pragma pack(pop)
static_assert(sizeof(CloudPoint) == 27);

// The header comment that marks a file as a point-cloud export of this host.
inline constexpr const char* kCloudExportComment = "comment kyr_host point-cloud export";

// Whether `file` is a point-cloud export of this host (so that a new export
// may replace it): a PLY file whose header carries kCloudExportComment.
bool isCloudExport(const std::filesystem::path& file);

// Writes the points as a little-endian binary PLY with the vertex properties
// x, y, z, nx, ny, nz (float) and red, green, blue (uchar). The file is
// written beside its final place first and moved there once complete, so a
// failed export leaves what was there before. An existing file that is not an
// earlier export is never replaced. Throws std::runtime_error naming the file
// when it is not written.
void writeCloudPly(const std::filesystem::path& file, const std::vector<CloudPoint>& points);

} // namespace KyrHost
