// The angle between two directions.
#pragma once

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>

namespace Tamv6m2p4i30t0 {

// Radians in [0, pi]: the arc cosine of the normalised dot product (clamped
// to [-1, 1]); 0 when either length is 1e-5 or less.
inline double angleBetweenVectors(const cv::Vec3d& a, const cv::Vec3d& b)
{
    const double la = cv::norm(a), lb = cv::norm(b);
    if (la <= 1e-5 || lb <= 1e-5) return 0.0;
    return std::acos(std::clamp(a.dot(b) / (la * lb), -1.0, 1.0));
}

} // namespace Tamv6m2p4i30t0
