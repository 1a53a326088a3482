// A picture of a point cloud from the host's offscreen 3-D view (Tam3d's
// software renderer): the points as one scan object, seen by a pinhole
// camera from `eye` towards the cloud's centroid (backed off along that line
// until nine tenths of the points fit the view), image rows along +y of the
// cloud's frame where possible. Runs on the user-interface thread only.
#pragma once

#include <opencv2/core.hpp>

#include <Eigen/Core>

#include <filesystem>
#include <vector>

namespace KyrHost {

// Writes the picture as a PNG file; false (nothing written) for an empty
// cloud, a view the host refuses or a file that cannot be written.
bool writeCloudPicture(const std::vector<Eigen::Vector3d>& points, const std::vector<cv::Vec3b>& rgb,
                       const Eigen::Vector3d& eye, const std::filesystem::path& png, int width = 800,
                       int height = 600);

} // namespace KyrHost
