// A frame's pose read once for a loop over many points: world points to the
// frame's coordinates (R * (X - C)) and back (C + R^T * p), directions alike.
#pragma once

#include "src/DataStructures/Frame.h"

#include <opencv2/core.hpp>

namespace Tamv6m2p4i30t0 {

class FrameTransform {
public:
    explicit FrameTransform(const Frame& frame);

    cv::Vec3d toWorld(const cv::Vec3d& p) const { return m_centre + m_R.t() * p; }
    cv::Vec3d toFrame(const cv::Vec3d& x) const { return m_R * (x - m_centre); }
    cv::Vec3d directionToWorld(const cv::Vec3d& d) const { return m_R.t() * d; }
    cv::Vec3d directionToFrame(const cv::Vec3d& d) const { return m_R * d; }
    // World to frame: rotation R and translation t = -R * C (X_frame = R * X + t).
    const cv::Matx33d& rotation() const { return m_R; }
    cv::Vec3d translation() const { return -(m_R * m_centre); }

private:
    cv::Matx33d m_R;
    cv::Vec3d m_centre;
};

} // namespace Tamv6m2p4i30t0
