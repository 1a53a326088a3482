// Reads a point cloud from a PLY file for scoring: the vertices' x, y, z and,
// when present, red, green, blue and nx, ny, nz, from "ascii" or
// "binary_little_endian" files with scalar vertex properties of any PLY type.
// Other elements (faces, ...) are skipped when they follow the vertices.
#pragma once

#include <opencv2/core.hpp>

#include <Eigen/Core>

#include <filesystem>
#include <vector>

namespace sim {

struct PlyCloud {
    std::vector<Eigen::Vector3d> points;
    std::vector<cv::Vec3b> rgb;               // empty without colour properties
    std::vector<Eigen::Vector3d> normals;     // empty without normal properties
};

// Throws std::runtime_error naming the file for a file that cannot be read,
// a header that is not PLY, an unknown format or type, a list property on
// the vertices, no x, y, z, or a body shorter than the header says.
PlyCloud readPlyCloud(const std::filesystem::path& file);

} // namespace sim
