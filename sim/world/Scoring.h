// Scores of a result against the simulated world's ground truth, for tests
// and tools: trajectory errors after a similarity alignment, point-to-surface
// distances, the tracked share of frames and ring-marker position errors.
//
// Trajectories are StampedPose lists (TumTrajectory.h: rig to world, seconds);
// an estimate's poses pair with the true pose of the nearest time stamp
// within `maxTimeDifference` seconds. Distances are in metres, angles in
// degrees.
#pragma once

#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "sim/world/Scene.h"
#include "sim/world/TumTrajectory.h"

namespace sim {

struct ErrorStats {
    std::size_t count = 0;
    double rmse = 0.0, mean = 0.0, median = 0.0, max = 0.0;

    static ErrorStats of(std::vector<double> values);
};

// x -> scale * rotation * x + translation.
struct Similarity {
    double scale = 1.0;
    Eigen::Matrix3d rotation = Eigen::Matrix3d::Identity();
    Eigen::Vector3d translation = Eigen::Vector3d::Zero();

    Eigen::Vector3d apply(const Eigen::Vector3d& x) const { return scale * rotation * x + translation; }
};

// The similarity (or, without scale, the rigid motion) that maps `from` onto
// `to` in the least-squares sense (Eigen::umeyama). Throws
// std::invalid_argument for lists of different sizes or fewer than three points.
Similarity alignSimilarity(const std::vector<Eigen::Vector3d>& from, const std::vector<Eigen::Vector3d>& to,
                           bool withScale = true);

// Pairs (estimate index, truth index) by time stamp, in the estimate's order.
std::vector<std::pair<std::size_t, std::size_t>> associateByTime(const std::vector<StampedPose>& estimate,
                                                                 const std::vector<StampedPose>& truth,
                                                                 double maxTimeDifference = 0.001);

struct TrajectoryScore {
    ErrorStats error;       // position errors after the alignment
    Similarity alignment;   // estimate to truth
};

// Absolute trajectory error: the estimate's positions aligned onto the true
// ones, then their distances. Throws std::invalid_argument with fewer than
// three pairs.
TrajectoryScore absoluteTrajectoryError(const std::vector<StampedPose>& estimate, const std::vector<StampedPose>& truth,
                                        bool withScale = true, double maxTimeDifference = 0.001);

struct RelativeScore {
    ErrorStats translation; // metres, the estimate's motions scaled by the alignment's scale
    ErrorStats rotation;    // degrees
};

// Relative pose error over pairs `step` pairs apart: the motion between two
// estimated poses against the true motion. Throws std::invalid_argument
// with fewer than three pairs or a step below 1.
RelativeScore relativePoseError(const std::vector<StampedPose>& estimate, const std::vector<StampedPose>& truth,
                                int step = 1, bool withScale = true, double maxTimeDifference = 0.001);

// Share of the true frames with an estimate whose aligned position lies
// within `maxPositionError` of the truth (every paired frame counts with the
// default). 0 for an empty truth.
double trackedFraction(const std::vector<StampedPose>& estimate, const std::vector<StampedPose>& truth,
                       double maxPositionError = std::numeric_limits<double>::infinity(),
                       double maxTimeDifference = 0.001);

// Distances of points to the scene's nearest surface.
ErrorStats pointToSurface(const Scene& scene, const std::vector<Eigen::Vector3d>& points);

struct FoundMarker {
    int code = 0;
    Eigen::Vector3d position = Eigen::Vector3d::Zero();
};

struct MarkerScore {
    ErrorStats error;                            // of the found markers the scene holds
    std::vector<std::pair<int, double>> perCode; // (code, error) in the order found
    std::vector<int> missing;                    // scene markers not found
    std::vector<int> unknown;                    // found codes the scene does not hold
};

// 3-D errors of found ring markers; `toWorld` maps their positions into the
// world first (for example a trajectory alignment).
MarkerScore markerError(const Scene& scene, const std::vector<FoundMarker>& found, const Similarity& toWorld = {});

} // namespace sim
