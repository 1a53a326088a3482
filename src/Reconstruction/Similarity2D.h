// Least-squares 2-D similarity (rotation, uniform scale, translation) between
// paired points, by Umeyama's method.
#pragma once

#include <vector>

#include <Eigen/Core>
#include <opencv2/core.hpp>

// 3x3 homogeneous transform T with T * (src_i, 1) ~ (dst_i, 1). Needs at
// least two pairs of equal count.
Eigen::Matrix3d similarity2D(const std::vector<cv::Point2d>& src, const std::vector<cv::Point2d>& dst);
