// Binary PLY files of sparse 3-D points.
#pragma once

#include <filesystem>

namespace KyrHost {

// Writes `count` points of `columns` floats (u, v, X, Y, Z, ..., bright flag
// as int bits in column 8) as a little-endian binary PLY with the vertex
// properties x, y, z (metres, scanner coordinates), u, v (colour image
// position) and bright. Throws std::runtime_error naming the file on failure.
void writeSparsePly(const std::filesystem::path& file, const float* points, int count, int columns);

} // namespace KyrHost
