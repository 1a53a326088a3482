// The 3-D meaning of a frame's features after 2-D tracking:
//   - local3DFilter: a 3-D point for each tracked feature from the frame's
//     depth data (DepthData::depthVal at the feature's pixel), ranked by how
//     far the interpolated point lies from the nearest measured point; once
//     the sequence's 3-D structure has started only the best share
//     (named option "Local3DFilter", double, default 0.8; negative or not a
//     number refused) keeps them: ranks 0 to floor(share x hits) (that is one
//     more than the share) keep flag 0x4 and the point, the others lose both;
//   - linearizeFeatures / linearizeFrame / linearizeWithTargets: each
//     feature's distortion-free position through the sequence's camera
//     sensor, with the feature's own 3-D point (or its target's position in
//     the frame's camera) where there is one;
//   - work: the 3-D positions of all targets seen in a posed frame,
//     estimated in parallel (one Estimator per target);
//   - checkTargetsAgainstDepth: removes targets that disagree with a
//     feature's own depth point (more than 1 degree or 0.2 apart);
//   - depthAgreement, foundPoseAgreesWithDepth: whether the targets a
//     reference sees lie on the surfaces a posed frame's depth shows, and
//     whether a pose found from few correspondences passes.
//
// Units and frames: Feature::position full-resolution pixels of the colour
// image; Feature::position3D metres in the frame's camera coordinates;
// Feature::positionLin normalised image coordinates (x / z, y / z, the unit
// the estimators and bundlers use); Target::position sequence coordinates,
// mapped into a frame by Frame::to. Depth points whose z is below
// DBL_EPSILON count as no depth.
//
// Results: every function answers 0, except work, which answers 1 (with a
// level-5 log line) when the frame sees fewer than the minimal number of
// targets, before or after the estimation. Missing sequences, frames,
// targets, depth data or camera sensors make a call, or a feature, pass over.
//
// Thread use: the caller's thread (the per-frame program); work runs the
// target estimations in a parallel loop (grain 1) and returns when all are done;
// each task writes only its own target and that target's features.
#pragma once

#include "VekBase/SmartPtr.h"

#include <vector>

namespace Tamv6m2p4i30t0 {
class Feature;
class Frame;
class Sequence;
} // namespace Tamv6m2p4i30t0

namespace Kyr::Tools::Point3dFinderSEQ {

using SequencePtr = Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Sequence>;
using FramePtr = Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Frame>;
using FeatureList = std::vector<Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Feature>>;

constexpr double kDefaultLocal3DFilter = 0.8;
constexpr double kMaxDepthAngleDeg = 1.0;
constexpr double kMaxDepthDistance = 0.2;

int local3DFilter(const SequencePtr& sequence, const FramePtr& frame);
int linearizeFeatures(const SequencePtr& sequence, const FeatureList& features);
int linearizeFrame(const SequencePtr& sequence, const FramePtr& frame);
int linearizeWithTargets(const SequencePtr& sequence, const FramePtr& frame);
int work(const SequencePtr& sequence, const FramePtr& frame, bool referenceIsFinder, int minTargets);
int checkTargetsAgainstDepth(const SequencePtr& sequence, const FramePtr& frame);

// Of the valid targets the reference frame sees, those that lie on the
// surface its own depth data shows (within `tolerance` metres, by its pose)
// and that the frame's pose puts in front of its camera and inside its
// colour image where its depth data has a point (checked), and those of them
// within `tolerance` metres of that point (agreeing). A target off its
// surface in the reference (placed badly, or where the dots' surface spans
// an edge) says nothing of the frame's pose. Nothing is checked without a
// sequence, the two frames' poses and depth data, or the sequence's camera
// sensor.
struct DepthAgreement {
    int checked = 0;
    int agreeing = 0;
};
DepthAgreement depthAgreement(const SequencePtr& sequence, const FramePtr& reference, const FramePtr& frame,
                              double tolerance);

// The test of a pose the frame bundler did not refine from an ordinary
// reference (found again from a finder frame, or the estimator's fallback),
// before the frame's targets take it in: a pose that fits the frame's few
// features but not the scene puts the targets the reference sees away from
// the surfaces the frame's depth shows. False when at least
// kFoundPoseMinChecks targets were checked and fewer than half agree within
// kFoundPoseTolerance metres (ten times the depth noise at the scanner's
// range; edges and occlusions disagree too, hence the majority). A pose off
// along a flat surface passes: the depth cannot tell. `seen` gets the counts.
constexpr double kFoundPoseTolerance = 0.01;
constexpr int kFoundPoseMinChecks = 10;
bool foundPoseAgreesWithDepth(const SequencePtr& sequence, const FramePtr& reference, const FramePtr& frame,
                              DepthAgreement* seen = nullptr);

// The angle between two vectors in radians; 0 when either is 1e-5 long or shorter.
double angleBetween(const double a[3], const double b[3]);

} // namespace Kyr::Tools::Point3dFinderSEQ
