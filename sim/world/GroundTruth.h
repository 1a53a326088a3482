// Ground truth of views of a scene, for tests and tools only (the plug-in
// never sees it): where a world point appears, which box edges and ring
// markers a camera sees, and how image points move between two views.
//
// Conventions as in ColourRenderer.h: `rigPose` is world to rig; the camera
// is a sensor of the rig (extrinsics rig to camera); pixels are distorted
// image coordinates with centres at integer values. A point is visible in a
// view when it lies in front of the camera, projects inside the image
// ([0, width - 1] x [0, height - 1]) and the ray from the camera centre meets
// no surface more than `tolerance` metres before it (so back faces of closed
// shapes are hidden by their front).
#pragma once

#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "VekCamCal/CameraSensor.h"
#include "sim/world/ColourRenderer.h"
#include "sim/world/ScannerRig.h"
#include "sim/world/Scene.h"

namespace sim {

using Camera = Tamv6m2p4i30t0::CameraSensor;

// Pixel of a world point, or nothing behind the camera (no visibility test).
std::optional<cv::Point2d> projectWorld(const Camera& camera, const Pose& rigPose, const cv::Vec3d& world);
// Camera centre in world coordinates.
cv::Vec3d cameraCentre(const Camera& camera, const Pose& rigPose);
// The world point a pixel sees, or nothing when its ray meets no surface.
std::optional<cv::Vec3d> surfacePoint(const Scene& scene, const Camera& camera, const Pose& rigPose,
                                      const cv::Point2d& pixel);
bool visible(const Scene& scene, const Camera& camera, const Pose& rigPose, const cv::Vec3d& world,
             double tolerance = 1e-5);

// The visible part of one box edge in a view (one edge may give several
// parts when something hides its middle).
struct EdgeView {
    SceneEdge edge;
    cv::Vec3d a{0, 0, 0}, b{0, 0, 0};   // world end points of the visible part
    cv::Point2d imageA, imageB;        // their pixels
    bool silhouette = false;           // only one of the two faces faces the camera
};

// Visible parts of every box edge, found by testing points `stepPx` apart in
// the image along each edge; parts shorter than `minLengthPx` are left out.
std::vector<EdgeView> visibleEdges(const Scene& scene, const Camera& camera, const Pose& rigPose,
                                   double stepPx = 1.0, double minLengthPx = 3.0);

struct MarkerView {
    int code = 0;
    int marker = -1;                 // index in Scene::markers()
    cv::Vec3d centre{0, 0, 0};       // world
    cv::Point2d image;               // pixel of the centre
    cv::RotatedRect dot;             // ellipse fitted to the image of the centre dot's outline
    bool complete = false;           // the whole printed marker lies inside the image
};

// Markers whose centre is visible in the view.
std::vector<MarkerView> visibleMarkers(const Scene& scene, const Camera& camera, const Pose& rigPose);

// Where the points of view A appear in view B: per point its pixel in B, or
// nothing when its ray in A meets no surface or the surface point is not
// visible in B. Exact: each point casts its own ray.
std::vector<std::optional<cv::Point2d>> pointFlow(const Scene& scene, const Camera& camera, const Pose& poseA,
                                                  const Pose& poseB, const std::vector<cv::Point2d>& pointsA);

// Dense flow from view A to view B: CV_32FC2 pixel displacement (B - A) for
// every pixel of A whose surface point (from A's truth) is visible in B; NaN
// elsewhere.
cv::Mat flowField(const Scene& scene, const Camera& camera, const ViewTruth& truthA, const Pose& poseB);

} // namespace sim
