// The unit quaternion (w, x, y, z) of a rotation matrix through its
// angle-axis form: w = cos(theta/2) >= 0, (x, y, z) = sin(theta/2) axis,
// normalised. The matrix should be a rotation; OpenCV's Rodrigues takes the
// nearest one.
#pragma once

#include <Eigen/Core>
#include <opencv2/calib3d.hpp>
#include <opencv2/core/eigen.hpp>

#include <cmath>

namespace Tamv6m2p4i30t0 {

inline Eigen::Vector4d unitQuaternionOf(const Eigen::Matrix3d& R)
{
    cv::Mat Rm, rvec;
    cv::eigen2cv(R, Rm);
    cv::Rodrigues(Rm, rvec);
    const Eigen::Vector3d r(rvec.at<double>(0), rvec.at<double>(1), rvec.at<double>(2));
    const double theta = r.norm();
    Eigen::Vector4d q(1.0, 0.0, 0.0, 0.0);
    if (theta > 0.0) {
        const Eigen::Vector3d axis = r / theta;
        q << std::cos(0.5 * theta), std::sin(0.5 * theta) * axis;
    }
    return q.normalized();
}

} // namespace Tamv6m2p4i30t0
