// Figures of a whole scanning run against the simulated world's truth: the
// estimated trajectory (tracked share, key frames, ATE in millimetres and in
// per cent of the true path, the end-to-start loop error) and a point cloud
// (point-to-surface RMS and 95th percentile, stray points, colour error, and
// the rigid fit of the cloud to the true surfaces that leaves its shape error).
//
// Poses are StampedPose lists (TumTrajectory.h: rig to world, seconds,
// metres); estimated poses pair with the true pose of the nearest time stamp
// within `maxTimeDifference`. A figure that cannot be computed (too few
// poses, no points) is left empty, never reported as 0.
#pragma once

#include "sim/world/Scene.h"
#include "sim/world/Scoring.h"
#include "sim/world/TumTrajectory.h"

#include <opencv2/core.hpp>

#include <cstddef>
#include <optional>
#include <vector>

namespace sim {

// One frame of the run as the system left it.
struct RunFrame {
    StampedPose pose;         // meaningful only with poseValid
    bool poseValid = false;
    bool keyFrame = false;
    double irExposureMs = 0.0;
};

struct TrajectoryFigures {
    std::size_t trueFrames = 0;      // frames the scanner delivered (the truth's poses)
    std::size_t frames = 0;          // frames of the run
    std::size_t posedFrames = 0;     // with a valid pose that pairs with a true one
    std::size_t keyFrames = 0;
    double trackedFraction = 0.0;    // posedFrames / trueFrames
    double pathLength = 0.0;         // metres, the true path through all true poses
    std::optional<ErrorStats> ate;   // metres, after a similarity alignment
    std::optional<Similarity> alignment; // estimate to truth, with the ATE
    // Estimate to truth from whole poses, as a rigid motion (scale 1): the
    // rotation that best turns the estimated orientations into the true ones
    // and the centroids' translation. Points a metre in front of the cameras
    // need it: the centres alone leave the rotation about the path loose, and
    // the ATE's scale, fitted to the centres of a path about a metre long,
    // is off by parts per thousand (a run measures in metres), which would
    // move those points by millimetres.
    std::optional<Similarity> poseAlignment;
    // Metres: a point 1 m ahead of each posed camera (on its optical axis,
    // camera z) as the estimate places it through poseAlignment, against
    // where the true pose puts it. The poses' share of a cloud's error there.
    std::optional<ErrorStats> aheadError;
    std::optional<double> atePercent; // ATE RMS over the path length, per cent
    std::optional<double> loopError;  // metres (see loopError)
    // Estimate to truth as a user places a run who knows only where the scan
    // began: the rigid motion that puts the first posed frame on its true
    // pose. The error it leaves grows with the drift away from that frame.
    std::optional<Similarity> firstPoseAnchor;
};

// Length of the polyline through the positions (0 for fewer than two).
double pathLength(const std::vector<StampedPose>& poses);

// The end-to-start error of a closed run: the estimated displacement from
// the first to the last pose, scaled and turned by `alignment` (estimate to
// truth), against the true displacement between the same two frames.
double loopError(const StampedPose& estimateFirst, const StampedPose& estimateLast, const StampedPose& trueFirst,
                 const StampedPose& trueLast, const Similarity& alignment);

// The rigid pose alignment above of the paired poses (estimate index, truth
// index).
Similarity alignPoses(const std::vector<StampedPose>& estimate, const std::vector<StampedPose>& truth,
                      const std::vector<std::pair<std::size_t, std::size_t>>& pairs);

// Scores the frames against the truth; the loop error pairs the first and
// the last posed frame.
TrajectoryFigures scoreTrajectory(const std::vector<RunFrame>& frames, const std::vector<StampedPose>& truth,
                                  double maxTimeDifference = 0.002);

struct CloudFigures {
    std::size_t points = 0;
    std::optional<ErrorStats> distance; // metres, of the points within strayDistance of a surface
    std::optional<double> p95;          // metres, the same points
    std::size_t strays = 0;             // points farther than strayDistance from every surface
    std::optional<ErrorStats> colour;   // per channel, 0..255, of the points with a colour on a surface
    // The same against the texture filtered to the colour camera's pixel
    // footprint at the point (what a camera can see); empty without cameras.
    std::optional<ErrorStats> seenColour;
    // The least-squares gain from the scene's colour to the points' (all
    // channels): 1 for colours true in brightness, below 1 for a darker cloud.
    std::optional<double> colourGain;
};

// Where the colour camera was: its centres (world, metres) and the angle
// one of its pixels spans (radians, 1 / focal length in pixels). A point's
// footprint is that angle times its distance from the nearest centre.
struct ColourCameras {
    std::vector<Eigen::Vector3d> centres;
    double pixelAngle = 0.0;
};

// Scores a point cloud in world coordinates; `rgb` (empty, or one per
// point, 0..255 red, green, blue) against the scene's colour at the nearest
// surface point the scene can colour, in full detail and, with `cameras`,
// as the camera sees it.
CloudFigures scoreCloud(const Scene& scene, const std::vector<Eigen::Vector3d>& points,
                        const std::vector<cv::Vec3b>& rgb = {}, double strayDistance = 0.005,
                        const ColourCameras& cameras = {});

// Point-to-surface distances (metres) of the points within strayDistance of
// a surface; empty when there are none.
std::optional<ErrorStats> surfaceDistances(const Scene& scene, const std::vector<Eigen::Vector3d>& points,
                                           double strayDistance = 0.005);

// The rigid motion that lays the points best onto the scene's surfaces
// (point-to-plane fit, iterated from the identity, of at most `samples`
// evenly spread points within strayDistance of a surface): with it the
// points' error is that of their shape alone, whatever their placement.
// The identity for fewer than six such points.
Similarity fitToSurfaces(const Scene& scene, const std::vector<Eigen::Vector3d>& points,
                         double strayDistance = 0.005, std::size_t samples = 200000, int iterations = 8);

// The `share` quantile (0..1) of the values, nearest rank; nothing for none.
std::optional<double> quantile(std::vector<double> values, double share);

} // namespace sim
