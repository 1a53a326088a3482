// The 2-D feature tracker of a sequence and its helpers: it carries the
// features of frame P into the next frame C by pyramidal Lucas-Kanade flow
// checked forward and backward, with initial guesses from 3-D (C's pose
// predicted from the speed of the previous frames, the known targets
// projected into C), from the 2-D image motion, from the frame-to-frame
// matcher (Matcher2::fbmMotion) or, failing all, from a deeper pyramid search;
// then finds new features in C (two masked passes of the cached corner
// detector) and un-tracks features at the image border.
//
// Calling order of the per-frame program, per frame C after P:
//   propagateFeatures(seq, P, C); Feature2dLocatorPyrLK_SEQ locator; locator.locate(seq, P, C) (1: lost)
//   ... pose and targets ...
//   FeatureFinderParams params; (adjust maxFeatures, qualityLevel)
//   findNewFeatures(params, seq, C); dropBorderFeatures(seq, C)
//
// Conventions
//   - Positions are full-resolution pixels of the colour image (Feature::
//     position; OpenCV's pixel centres). Frame poses follow the frame model
//     (Frame::to maps sequence into camera coordinates); the camera sensor
//     (Sequence::cameraSensor) projects camera points to pixels.
//   - Pyramids are the frames' colour pyramids (ColorData::pyramid): entry 2k
//     the image of level k, entry 2k + 1 its derivatives. An entry e is
//     addressed with the coordinates divided by max(e, 1); the entry options
//     ("FeatureTrackLevel", "FeatureTrackLevel0", "FeatureSearchLevel") take
//     0, 2 or 4, where that scale is right (others are refused, see
//     TrackingOptions.h).
//   - Flags (frame, feature, target words of the data model): feature 0x1
//     tracked in its frame, 0x4 own 3-D point, 0x8 excluded from tracking,
//     0x10 repetitive; frame 0x1 posed, 0x8 pose predicted, 0x4000 finder
//     frame, 0x8000 unreliable motion from the predecessor; sequence 0x1 3-D
//     started; target 0x1 valid position.
//   - Times: Frame::timestamp in milliseconds (used as seconds x 0.001).
//
// Results are codes, never exceptions: trackPyrLK 0 or 168 (refused input or
// a flow OpenCV could not run); locate, work1, track2D 0 (tracked, or nothing
// to track) or 1 (failed); predict3DPoseFromSpeed 0 (C has a pose) or 1;
// predictFeaturesFrom3D 0 (projected) or 1; findNewFeatures 1 without a
// sequence or frame, else 0.
//
// The record reads its options once, when built (one record per frame);
// refused values fall back to the defaults with a log line.
//
// Thread use: the thread of the per-frame program; the corner-response cache
// (ImageCache) is shared by all calls without a lock, so detections do not
// run concurrently. The repetitive-patch check runs a parallel loop inside.
#pragma once

#include "src/Bundler/MotionEstimate.h"
#include "src/Bundler/ResultCode.h"
#include "src/Tracking/FlowPoints.h"

#include "VekBase/SmartPtr.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

namespace Tamv6m2p4i30t0 {
class Feature;
class Frame;
class Sequence;
class Target;
} // namespace Tamv6m2p4i30t0

namespace Kyr::Tools {

using Tamv6m2p4i30t0::INVALID_POINT;
using Tamv6m2p4i30t0::MotionEstimate;
using Tamv6m2p4i30t0::PointList;
using Tamv6m2p4i30t0::ResultCode;
using SequencePtr = Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Sequence>;
using FramePtr = Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Frame>;
using FeaturePtr = Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Feature>;
using TargetPtr = Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Target>;
using FeatureList = std::vector<FeaturePtr>;
using TargetList = std::vector<TargetPtr>;

// Settings of one new-feature detection, read from the options when built.
struct FeatureFinderParams {
    int level;           // "FeatureSearchLevel" (default 2): pyramid entry searched
    int maxFeatures;     // "trackingMaxFeatures" (200): wanted tracked features per frame, at least 1
    int winSize;         // "trackingKLTWinSize" (27): side of the corner-score window
    double qualityLevel; // "trackingFeatureQualityLevel" (0.25): corner quality fraction

    FeatureFinderParams();
};

// One detected corner.
struct FeatureCandidate {
    cv::Point2f position; // full-resolution pixels
    double score = 0.0;
    int count = 0; // similar patches nearby; changed only by atomic increments
};

class Feature2dLocatorPyrLK_SEQ {
public:
    int winSize;               // "trackingKLTWinSize" (27): side of the square flow window, pixels
    int pyramids;              // "trackingKLTPyramids" (4): largest pyramid level of the flow
    int trackLevel;            // "FeatureTrackLevel" (0): entry of the motion-predicted first pass
    int trackLevel0;           // "FeatureTrackLevel0" (0): entry of the 3-D pass and the second pass
    int searchLevel;           // "FeatureSearchLevel" (2): scales the motion error limit
    double backwardsCheckDist; // "trackingBackwardsCheckDist" (0.3): pixels
    double maxTrackError;      // "trackingMaxTrackError" (17.0)
    double timeStampDamping;   // "trackingTimeStampDamping" (0.7): damping of the pose prediction
    int minMatches;            // "trackingMinMatches" (30)
    int minGoodMatches;        // "trackingMinGoodMatches" (10): read, not used here
    int maxIndexDist;          // "trackingMaxIndexDist" (10): largest index gap trusted without the matcher

    Feature2dLocatorPyrLK_SEQ();

    // --- tracking ------------------------------------------------------------
    // Gives C an untracked feature (position from P, P's inherited flags) for
    // every tracked, not excluded feature of P with an existing target. 0.
    static int propagateFeatures(const SequencePtr& sequence, const FramePtr& P, const FramePtr& C);
    int locate(const SequencePtr& sequence, const FramePtr& P, const FramePtr& C) const;
    // The 3-D-predicted pass over the given targets' features.
    int track2D(const SequencePtr& sequence, const FramePtr& P, const FramePtr& C, const TargetList& targets) const;
    // The motion-predicted pass and the second pass; `ref` is the reference motion.
    int work1(const SequencePtr& sequence, const FramePtr& P, const FramePtr& C, MotionEstimate& ref) const;

    // Forward-backward flow of `next` (guesses in, results out) on the
    // pyramids from `entry` on, maxLevel the level count of the whole lists.
    // Refused input (FlowInputRejected) leaves every entry of `next`
    // INVALID_POINT (lost).
    [[nodiscard]] static ResultCode trackPyrLK(const std::vector<cv::Mat>& prevPyramid,
                                               const std::vector<cv::Mat>& nextPyramid, const PointList& prev,
                                               PointList& next, int entry, int maxLevel, cv::Size window,
                                               double backwardsCheckDist, double maxTrackError);

    // Per feature of C: P's position of its target and that position mapped
    // through `motion` (INVALID_POINT in both without a counterpart).
    static void collectPointPairs(const SequencePtr& sequence, const FramePtr& P, const FeatureList& features,
                                  const MotionEstimate& motion, PointList& prev, PointList& next);
    static void collectPreviousPoints(const SequencePtr& sequence, const FramePtr& P, const FeatureList& features,
                                      PointList& prev);
    // next = prev mapped through the motion's transform (INVALID_POINT stays lost).
    static void predictPoints(const PointList& prev, PointList& next, const MotionEstimate& motion);
    // Tracked features take their point and flag 0x1, lost ones lose 0x1; the number tracked.
    static int applyTrackedPositions(const FeatureList& features, const PointList& next);

    // --- prediction from speed and 3-D ----------------------------------------
    int predict3DPoseFromSpeed(const SequencePtr& sequence, const FramePtr& P, const FramePtr& C) const;
    static int predictFeaturesFrom3D(const SequencePtr& sequence, const FramePtr& C, TargetList& targets);

    // --- corners and new features ----------------------------------------------
    // Shi-Tomasi corners of pyramid entry `level` under `mask` (8-bit, the
    // entry's size, non-zero = searched), at least minDistance (entry pixels)
    // apart, refined and returned in full-resolution pixels; the response is
    // cached per frame (ImageCache). Empty for a missing input, maxCorners < 1,
    // qualityLevel below 2^-52 or not a number, minDistance <= 1, level
    // outside 0..20 (or not an image entry of the pyramid), or no colour data.
    static PointList goodFeaturesCached(const SequencePtr& sequence, const FramePtr& frame, int level, int maxCorners,
                                        double qualityLevel, double minDistance, const cv::Mat& mask);
    // The minimum-eigenvalue corner response of an 8-bit grey image (block 3,
    // aperture 3, reflected border; CV_32F, the image's size), computed in
    // `bands` row bands at once (0: a count by the image's height alone, so
    // the result does not depend on the threads). It is cv::cornerMinEigenVal
    // of the whole image up to the rounding of its running block sums (a few
    // values in a million differ in their last bits).
    static cv::Mat minEigenResponse(const cv::Mat& image, int bands = 0);

    static int findNewFeatures(const FeatureFinderParams& params, const SequencePtr& sequence, const FramePtr& frame);
    static void findFeaturesInMask(const FeatureFinderParams& params, const SequencePtr& sequence,
                                   const FramePtr& frame, const FeatureList& existing, const cv::Mat& depthMask,
                                   bool firstPass);
    static double cornerScore(const cv::Mat& image, const cv::Point2f& position, int winSize);
    static void checkRepetitive(const cv::Mat& image, std::vector<FeatureCandidate>& candidates,
                                const FeatureList& existing);
    static void comparePatches(const cv::Mat& image, FeatureCandidate& a, FeatureCandidate& b, double radius);
    static void comparePatches(const cv::Mat& image, FeatureCandidate& a, const Tamv6m2p4i30t0::Feature& b,
                               double radius);
    static void maskAroundFeatures(const FeatureList& features, float factor, int half, cv::Mat& mask);
    static void maskFeatureHull(const FeatureList& features, float factor, int half, cv::Mat& mask);
    static void addNewFeature(const SequencePtr& sequence, const FramePtr& frame, const cv::Point2f& position,
                              std::uint32_t flags);
    // Tracked features closer than 20 pixels to the camera image's border lose flag 0x1. 0.
    static int dropBorderFeatures(const SequencePtr& sequence, const FramePtr& frame);
};

} // namespace Kyr::Tools
