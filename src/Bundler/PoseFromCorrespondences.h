// Closed-form poses from point correspondences in linearised image
// coordinates (camera matrix the identity, no distortion): RANSAC
// perspective-n-point with a refinement on its inliers, and the relative pose
// of a second frame from a robust essential matrix.
#pragma once

#include <vector>

#include <Eigen/Core>
#include <opencv2/core.hpp>

namespace Tamv6m2p4i30t0 {

struct PnPPose {
    cv::Vec3d rvec;             // start on input, result on success
    cv::Vec3d tvec;
    std::vector<int> inliers;   // indices into the point lists
};

// Perspective-n-point by RANSAC (100 iterations, confidence 0.99) from the
// pose in `pose`, then a refinement on the inliers. False when RANSAC fails or
// finds fewer than 5 inliers; `pose` is then unchanged.
bool pnpRansac(const std::vector<cv::Point3f>& objectPoints, const std::vector<cv::Point2f>& imagePoints,
               float reprojectionError, PnPPose& pose);

// Plain perspective-n-point without a start pose; false when the library
// refuses the points (too few for its method).
bool pnp(const std::vector<cv::Point3d>& objectPoints, const std::vector<cv::Point2f>& imagePoints, cv::Vec3d& rvec,
         cv::Vec3d& tvec);

// The point with the least sum of squared distances to the ray of x1 in the
// reference camera and that of x2 in the frame camera (x_frame = R·x_ref + t),
// in reference coordinates.
Eigen::Vector3d triangulateRays(const Eigen::Vector2d& x1, const Eigen::Vector2d& x2, const Eigen::Matrix3d& R,
                                const Eigen::Vector3d& t);

// Rotation and unit translation of the frame from the essential matrix E
// (x2ᵀ·E·x1 = 0), chosen by the cheirality of the pair (x1, x2). True when
// exactly one of the four candidates puts the point in front of both cameras.
bool poseFromEssential(const Eigen::Matrix3d& E, const Eigen::Vector2d& x1, const Eigen::Vector2d& x2,
                       Eigen::Matrix3d& R, Eigen::Vector3d& t);

// Relative pose of a frame against a reference from their correspondences.
struct EssentialStart {
    enum Outcome { Posed, TooFewCorrespondences, TooFewInliers, NoDecomposition };
    Outcome outcome = TooFewCorrespondences;
    int kept = 0;                // pairs kept by the robust estimate
    std::vector<unsigned char> inlier;  // one per pair, 1 kept
    Eigen::Matrix3d R = Eigen::Matrix3d::Identity();
    Eigen::Vector3d t = Eigen::Vector3d::Zero();  // unit length
};

constexpr int MinimalEssentialCorrespondences = 30;

// Least-median-of-squares fundamental matrix (threshold `accuracy`,
// confidence 0.99) to find the inliers, an 8-point estimate on them, and its
// decomposition checked on the first kept pair.
EssentialStart essentialStart(const std::vector<cv::Point2f>& reference, const std::vector<cv::Point2f>& frame,
                              double accuracy);

} // namespace Tamv6m2p4i30t0
