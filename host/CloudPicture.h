// Pictures of the host's 3-D views (Tam3d's software renderer), drawn
// through the view's camera in its projection: what the user sees in the
// view. Runs on the user-interface thread only.
#pragma once

#include "Tam3d/OglViewer.h"

#include <opencv2/core.hpp>

#include <Eigen/Core>

#include <filesystem>
#include <vector>

namespace KyrHost {

// Writes what `viewer` shows through its camera as a PNG file (the
// background black); false (nothing written) when the file cannot be written.
bool writeViewPicture(Tamv6m2p4i30t0::OglViewer& viewer, const std::filesystem::path& png);

// A picture of a point cloud from an offscreen 3-D view: the points as one
// scan object, seen by a pinhole camera from `eye` towards the cloud's
// centroid (backed off along that line until nine tenths of the points fit
// the view), image rows along +y of the cloud's frame where possible.
// False (nothing written) for an empty cloud, a view the host refuses or a
// file that cannot be written.
bool writeCloudPicture(const std::vector<Eigen::Vector3d>& points, const std::vector<cv::Vec3b>& rgb,
                       const Eigen::Vector3d& eye, const std::filesystem::path& png, int width = 800,
                       int height = 600);

} // namespace KyrHost
