// Position of a target from its observations: the closest point to the
// viewing rays (with the measured 3-D points), a robust linear triangulation,
// and a non-linear refinement of algebraic ray residuals; plus the geometric
// checks of a position. An observation mirrors one feature of the target.
#pragma once

#include <vector>

#include <Eigen/Core>

namespace Tamv6m2p4i30t0 {

struct TargetObservation {
    bool validFrame = false;   // the feature's frame exists and has a valid pose
    Eigen::Matrix3d R = Eigen::Matrix3d::Identity();  // frame rotation, world to camera
    Eigen::Vector3d t = Eigen::Vector3d::Zero();      // frame position
    Eigen::Vector2d uv = Eigen::Vector2d::Zero();     // linearised image position
    bool image = false;        // image observation usable
    bool has3D = false;        // 3-D observation usable
    Eigen::Vector3d point3D = Eigen::Vector3d::Zero(); // camera coordinates
    double weight = 1.0;       // weight of the feature
    double weight3D = 1.0;     // weight of its 3-D point

    Eigen::Vector3d toCamera(const Eigen::Vector3d& X) const { return R * X + t; }
    Eigen::Vector3d fromCamera(const Eigen::Vector3d& Xc) const { return R.transpose() * (Xc - t); }
    Eigen::Vector3d centre() const { return -R.transpose() * t; }
};

using TargetObservations = std::vector<TargetObservation>;

// Mean of the rays' least-squares point and of the measured 3-D points.
// 27 with fewer than 2 observations, or with fewer than 2 rays and no 3-D point.
int targetLSQ(const TargetObservations& obs, Eigen::Vector3d& position);

struct RobustTargetOutliers {
    std::vector<int> image;    // observations whose image rows were rejected
    std::vector<int> point3D;  // observations whose 3-D rows were rejected
};

// Robust direct linear triangulation with the 3-D points as extra rows.
// 27 with fewer than 10 observations.
int targetRobust(const TargetObservations& obs, Eigen::Vector3d& position, RobustTargetOutliers* outliers);

// Levenberg-Marquardt (forward-difference Jacobian) on the algebraic ray
// residuals and the 3-D residuals from the start (0, 0, 0.5). 27 without
// observations; 1 when the minimiser failed (fewer residuals than the three
// coordinates, a cost that is not finite), so that the next method runs;
// otherwise 0 whatever the minimiser reached.
int refineTargetLM(const TargetObservations& obs, Eigen::Vector3d& position);

// Diagonal of the box around the valid frames' positions; infinite without one.
double targetBaseline(const TargetObservations& obs);
// Distance of the position from the first valid frame's camera; DBL_MAX without one.
double targetDistance(const TargetObservations& obs, const Eigen::Vector3d& position);
// False when the position lies behind any valid frame.
bool targetInFront(const TargetObservations& obs, const Eigen::Vector3d& position);

} // namespace Tamv6m2p4i30t0
