// Frame-to-frame matcher: correspondences between two frames of a sequence
// when the optical-flow tracking is not trusted (a critical motion, a frame
// found again after tracking was lost).
//
// - Descriptor matching (fbm, fbmMotion): ORB key points of a frame, carried
//   to full resolution, described by our triplet descriptor (LatchDescriptor,
//   64 bytes, rotation-aware, mini patches of 7 x 7 pixels); two frames'
//   descriptors pass a k-nearest ratio test, a mutual test, a distance filter
//   and a geometric filter (least-median fundamental matrix and homography);
//   the pairs left give the 2-D motion between the frames, or tie the frames'
//   descriptor features to shared targets.
// - Optical-flow transfer (of): features of one frame followed into another
//   by forward-backward Lucas-Kanade flow on the frames' colour pyramids,
//   optionally from a predicted motion.
//
// Conventions: positions are full-resolution image pixels of the colour
// image (OpenCV's pixel centres), as Feature::position holds them; motions
// (MotionEstimate) map positions of the first frame onto the second, about the
// camera's principal point. The colour pyramid is ColorData::pyramid (entry 2k
// the image of level k).
//
// Settings are read once, in the constructor (Options attributes
// trackingKLTWinSize, trackingKLTPyramids, trackingBackwardsCheckDist,
// trackingMaxTrackError; named option "MatcherSearchLevel", int, default 0);
// refused values (see TrackingOptions.h) fall back to the defaults. An odd or
// negative "MatcherSearchLevel" is logged once here and leaves the matcher
// without descriptor features (empty results).
//
// Marks on the sequence: descriptor features carry feature flag 0x1000, their
// descriptor and their frame; features made by `of` carry 0x1 and 0x800;
// targets made by `fbm` carry target flag 0x80 and a number from
// TargetNumbers::nextDescriptorNumber (100000 on).
//
// Ownership: results are new objects or the sequence's own, held by counted
// references; the features `of` returns are not part of the sequence.
// Errors: nothing is thrown; missing input, too few pairs at any stage, and
// OpenCV failures on degenerate input give an empty list or the reset
// (invalid) estimate. Thread use: an instance belongs to one thread (the
// caller's); the only state shared between instances is the target number
// counter (atomic).
#pragma once

#include "src/Bundler/MotionEstimate.h"
#include "src/Bundler/ResultCode.h"
#include "src/Tracking/FlowPoints.h"

#include "VekBase/SmartPtr.h"

#include <opencv2/core.hpp>

#include <utility>
#include <vector>

namespace Tamv6m2p4i30t0 {

class Feature;
class Frame;
class Sequence;
class Target;

class Matcher2 {
public:
    using SequencePtr = Vek_1_1::SmartPtr<Sequence>;
    using FramePtr = Vek_1_1::SmartPtr<Frame>;
    using FeaturePtr = Vek_1_1::SmartPtr<Feature>;
    using TargetPtr = Vek_1_1::SmartPtr<Target>;
    using FeatureList = std::vector<FeaturePtr>;
    using TargetList = std::vector<TargetPtr>;
    using Matches = std::vector<cv::DMatch>;

    static constexpr float kRatio = 0.88f;
    static constexpr int kDefaultMinGoodMatches = 10;

    Matcher2();
    virtual ~Matcher2() = default;
    Matcher2(const Matcher2&) = default;
    Matcher2& operator=(const Matcher2&) = default;

    // The fewest pairs every matching stage must leave.
    int fbmMinGoodMatches() const { return m_minGoodMatches; }
    void fbmMinGoodMatches(int n) { m_minGoodMatches = n; }
    // Relaxed ratio test: a second chance against the third-best neighbour.
    bool fbmRelaxed() const { return m_relaxed; }
    void fbmRelaxed(bool on) { m_relaxed = on; }

    // Targets of the matched descriptor features of the two frames, one per
    // pair in pair order (new targets where a pair had none; a pair whose
    // features carry different targets gives nothing).
    TargetList fbm(SequencePtr sequence, FramePtr a, FramePtr b);
    // 2-D motion from a onto b by descriptor matching, or the reset estimate.
    MotionEstimate fbmMotion(SequencePtr sequence, FramePtr a, FramePtr b);
    // The features (of a) with flag 0x1 followed into b: new features of b
    // (flags 0x1 | 0x800, the source's target), not added to the sequence.
    FeatureList of(SequencePtr sequence, FramePtr a, FeatureList& features, FramePtr b);
    // The same, each point starting where the prediction maps it; an invalid
    // prediction gives an empty list.
    FeatureList of(SequencePtr sequence, FramePtr a, FeatureList& features, FramePtr b, MotionEstimate& prediction);

    // --- the stages, for the matcher's own use and its tests ----------------
    // Matches from A's descriptor rows to B's (query A, train B), image index -1.
    static Matches ratioMatches(const cv::Mat& a, const cv::Mat& b, float ratio, bool relaxed);
    // ratioMatches(a, b, ...) and ratioMatches(b, a, ...) from one table of
    // the Hamming distances of 8-bit descriptors (the same matches, ties
    // going to the lower row as the brute-force matcher takes them).
    static std::pair<Matches, Matches> ratioMatchesBothWays(const cv::Mat& a, const cv::Mat& b, float ratio,
                                                            bool relaxed);
    static Matches symmetricMatches(const Matches& ab, const Matches& ba);
    static Matches distanceFilter(const Matches& matches);
    // Pairs that are inliers of both the fundamental matrix and the homography.
    static Matches geometricFilter(const Matches& matches, const std::vector<cv::Point2f>& a,
                                   const std::vector<cv::Point2f>& b);
    // Forward-backward flow of `next` (starting guesses in, results out; lost:
    // INVALID_POINT). Ok, or FlowInputRejected when the input is refused (a
    // list empty, the lists of different lengths, a pyramid empty, maxLevel <
    // 0, the window narrower or lower than 3, backDist negative or not a
    // number).
    [[nodiscard]] static Tamv6m2p4i30t0::ResultCode
    trackForwardBackward(const std::vector<cv::Mat>& prevPyramid, const std::vector<cv::Mat>& nextPyramid,
                         const PointList& prev, PointList& next, int maxLevel, cv::Size window, double backDist,
                         double maxTrackError);

    int flowWindow() const { return m_flowWindow; }
    int flowLevels() const { return m_flowLevels; }
    int detectionLevel() const { return m_detectionLevel; }

private:
    FeatureList findFbmFeatures(const SequencePtr& sequence, const FramePtr& frame) const;
    FeatureList computeFbmFeatures(const FramePtr& frame) const;
    TargetList matchFbmFeatures(const SequencePtr& sequence, FeatureList& a, FeatureList& b) const;
    MotionEstimate fbmMotion(const SequencePtr& sequence, FeatureList& a, FeatureList& b) const;
    // The matching chain; false when a stage leaves fewer than fbmMinGoodMatches.
    bool matchChain(const FeatureList& a, const FeatureList& b, Matches& out) const;
    TargetList targetsFromMatches(const SequencePtr& sequence, const Matches& matches, FeatureList& a,
                                  FeatureList& b) const;
    FeatureList flow(const SequencePtr& sequence, const FramePtr& a, FeatureList& features, const FramePtr& b,
                     const MotionEstimate& prediction) const;

    int m_flowWindow;
    int m_flowLevels;
    double m_backwardsCheckDist;
    double m_maxTrackError;
    int m_detectionLevel;
    int m_orbFeatures = 400;
    float m_orbScaleFactor = 1.2f;
    int m_orbLevels = 1;
    int m_orbEdgeThreshold = 31;
    int m_orbFirstLevel = 0;
    int m_orbWtaK = 2;
    int m_orbScoreType = 0; // Harris
    int m_orbPatchSize = 21;
    float m_ratio = kRatio;
    int m_minGoodMatches = kDefaultMinGoodMatches;
    bool m_relaxed = false;
};

} // namespace Tamv6m2p4i30t0
