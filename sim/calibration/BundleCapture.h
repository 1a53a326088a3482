// Observation-level board captures for the extended calibration bundle
// adjustment: a planar grid of targets seen by the rig's three cameras (0
// colour, 1 "IR 0" on channel 20, 2 "IR 1" on channel 21) in a series of
// board poses, each target's normalised image position (X/Z, Y/Z, no
// distortion) and distorted pixel position per camera, with Gaussian image
// noise and optional gross outliers. Deterministic from the plan's seed.
//
// Frames (metres): the device frame is the colour camera's (the factory
// calibration puts it at the origin). `extrinsics[k]` is device to camera k
// (X_k = R X + t; camera 0 the identity); `boardPoses[f]` is board to device
// for frame f. Board coordinates: the grid in the plane z = 0 from its first
// point at the origin, x along a row.
//
// The bundle's text test file can be written from a capture
// (writeBundleTestFile): camera lines with the location (-tx, -ty, tz) and
// the rotation column by column, target lines, and one measurement line per
// observation whose "xy_lin" is minus the normalised position (the file's
// intrinsic set has focal length -100).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "sim/world/ScannerRig.h"
#include "VekCamCal/CameraSensor.h"

namespace sim {

struct BundlePlan {
    int frames = 32;
    int columns = 11, rows = 8;
    double pitch = 0.015;                   // metres
    double nearest = 0.3, farthest = 0.6;  // board centre from the colour camera, metres
    double tiltDeg = 35.0;                  // about the board's x and y axes, at most
    double spinDeg = 20.0;                  // about the viewing axis, at most
    double marginPx = 10.0;                 // every point this far inside every image
    double noisePx = 0.05;                  // per axis, on the pixel positions and (divided by f) the normalised ones
    double outlierShare = 0.0;              // observations moved by a gross error
    double outlierMinPx = 2.0, outlierMaxPx = 10.0;
    std::uint64_t seed = 58;
};

struct BundleObservation {
    int camera = 0, frame = 0, target = 0;
    cv::Point2d normalised; // (X/Z, Y/Z) with the noise divided by the focal length
    cv::Point2d pixel;      // through the camera's lens, with the noise
    bool outlier = false;
};

struct BundleCapture {
    std::vector<cv::Vec3d> targets;     // board coordinates
    std::vector<int> anchorTargets;     // three non-collinear targets (the corners 0, last of row 0, first of last row)
    std::vector<Pose> extrinsics;       // device to camera, 3
    std::vector<Pose> boardPoses;       // board to device, per frame
    std::vector<double> focal;          // focal length per camera (pixels)
    std::vector<std::shared_ptr<Tamv6m2p4i30t0::CameraSensorSimpleCV>> sensors; // the true cameras, posed by `extrinsics`
    std::vector<BundleObservation> observations; // frame by frame, camera by camera, target by target
};

// Throws std::invalid_argument for a plan without frames or targets, and
// std::runtime_error when no visible pose is found for a frame.
BundleCapture makeBundleCapture(const BundlePlan& plan = {});

// Writes the capture's text test file with the given camera poses (device to
// camera, one per camera; usually perturbed starts). Throws
// std::runtime_error when the file cannot be written.
void writeBundleTestFile(const BundleCapture& capture, const std::vector<Pose>& cameraPoses,
                         const std::filesystem::path& file);

// A pose moved by a rotation of `angleRad` about `axis` (after the pose) and
// a translation of `shift` (metres).
Pose perturbPose(const Pose& pose, const cv::Vec3d& axis, double angleRad, const cv::Vec3d& shift);

} // namespace sim
