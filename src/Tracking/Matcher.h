// Loop-candidate matcher: decides which of a list of candidate frames really
// views the same place as a reference frame of the same sequence, and ties
// the two frames together where it does.
//
// Key points are ORB's ("LoopsNFeatures" 800, "LoopsScaleFactor" 1.5,
// "LoopsNLevels" 8, "LoopsPatchSize" 21; Harris score, FAST threshold 20) on
// the contrast-enhanced grey image; descriptors by "LoopsExtractor": 1 our
// triplet descriptor (LatchDescriptor) with 7 x 7 patches, 2 the same with
// 11 x 11 patches (ratio 0.88 for both), anything else ORB's (ratio 0.8).
// They are computed once per frame and kept in the frame's FbmData when at
// least 10 result. The class id of a kept key point is -1 or the index of
// the target (in the sequence's target container) it was bound to by an
// earlier loop match.
//
// A candidate is accepted when each stage leaves at least 10 matches:
// ratio test both ways, mutual test, distance filter, image coverage (both
// hulls at least 1 % of the image), the mean epipolar distance of a
// least-median fundamental matrix ("MatcherFundamentalAccuracy" 60 px) with
// the inliers of it and of a homography, the 2-D motion
// ("MatcherMotionAccuracy" 1000 px mean inlier error) and, where both frames
// have depth at 10 pairs or more, the rigid 3-D fit (mean error 0.1 in the
// frames' units) against the tracked relative pose (translation within
// 0.5 and rotation within 0.2 per unit of path length between the frames).
//
// Marks: new loop targets get target flag 0x4 and the number
// TargetNumbers::loopNumber(index) (from 1000000000, apart from the
// frame-to-frame matcher's numbers); targets that a match finds in
// conflict get 0x10; new loop features get feature flags 0x1 and 0x8.
//
// Stateless; runs on the caller's thread. Nothing is thrown: missing input
// gives an empty result, OpenCV failures end the candidate.
#pragma once

#include "VekBase/SmartPtr.h"
#include "VekBase/String.h"

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

#include <utility>
#include <vector>

class KyrCamera;

namespace Tamv6m2p4i30t0 {

class DescriptorExtractor;
class Feature;
class Frame;
class Sequence;

class Matcher {
public:
    using SequencePtr = Vek_1_1::SmartPtr<Sequence>;
    using FramePtr = Vek_1_1::SmartPtr<Frame>;
    using FrameList = std::vector<FramePtr>;
    using KeyPoints = std::vector<cv::KeyPoint>;
    using Matches = std::vector<cv::DMatch>;

    static constexpr int kMinMatches = 10;

    using FramePair = std::pair<FramePtr, FramePtr>;

    // The candidates (in their order) that view the same place as `frame`;
    // their matched key points are bound to shared targets: prepare,
    // confirmPairs and bind in a row.
    static FrameList match(SequencePtr sequence, FramePtr frame, const FrameList& candidates);

    // The three steps of match, for callers that match many frames: the
    // tests of a pair read key positions, descriptors, depth and poses,
    // none of which binding changes, so all pairs may be tested first and
    // bound afterwards, frame by frame in the order match would take them.
    // Extracts and keeps the loop key points of the frames, at once on the task pool.
    static void prepare(const SequencePtr& sequence, const FrameList& frames);
    // Per pair (a, b), the matches that pass every test (none when one
    // fails or a frame has no key points), at once on the task pool.
    static std::vector<Matches> confirmPairs(const SequencePtr& sequence, const std::vector<FramePair>& pairs);
    // Binds the confirmed matches of `frame` and each candidate, in order, on
    // the caller's thread; the candidates bound.
    static FrameList bind(const SequencePtr& sequence, const FramePtr& frame, const FrameList& candidates,
                          const std::vector<Matches>& confirmed);

    // Diagnostic drawing of the matched features (predicate on frameB's
    // features) when "ShowOpenCV" is on: 0 when shown or the option is off,
    // 1 when an input is missing.
    static int draw(SequencePtr sequence, FramePtr frameA, FramePtr frameB, bool (*predicate)(const Feature*),
                    const Vek_1_1::String& windowName, int wait);

    // --- the stages, for the matcher's own use and its tests ----------------
    // Key points (full-resolution pixels) and descriptors of a frame at an
    // even pyramid level: 0, or 1 on failure (nothing kept).
    static int extractLoopFeatures(const SequencePtr& sequence, const FramePtr& frame, KeyPoints& keys,
                                   cv::Mat& descriptors, const cv::Ptr<cv::Feature2D>& detector,
                                   const DescriptorExtractor& extractor, int level);
    // Ratio test of each query row's nearest train rows; none when either
    // side has fewer than 10 rows.
    static int loopRatioMatches(const cv::Mat& query, const cv::Mat& train, Matches& out, float ratio, bool relaxed);
    // Matches of ab that ba confirms, with the larger of the two distances.
    static int loopSymmetricMatches(const Matches& ab, const Matches& ba, Matches& out);
    static int loopDistanceFilter(Matches& matches);
    static int filterByCoverage(const Matches& matches, const KeyPoints& a, const KeyPoints& b, cv::Size imageSize);
    static int filterByTransform(Matches& matches, const KeyPoints& a, const KeyPoints& b);
    static int filterByMotion(Matches& matches, const KeyPoints& a, const KeyPoints& b, const KyrCamera* camera);
    static int filterBy3Dtransform(const Matches& matches, const SequencePtr& sequence, const FramePtr& a,
                                   const KeyPoints& keysA, const FramePtr& b, const KeyPoints& keysB);
    // Keeps the matches whose depth points one rigid motion of the two views
    // carries within 5 mm of each other (the most such matches over random
    // samples of three, fitted again to them), and drops the matches without
    // depth; changes nothing when fewer than 10 matches have depth in both
    // frames. The 3-D test above judges the whole set only, and its error
    // (the residuals' root sum over their count) lets wrong pairs through
    // that would bind targets across the loop. Returns the matches left.
    static int keepRigidInliers(Matches& matches, const Frame& a, const KeyPoints& keysA, const Frame& b,
                                const KeyPoints& keysB);
    // The matches of a and b that pass every test above, in order; none when
    // one test keeps fewer than kMinMatches. Reads the frames, changes nothing.
    static Matches confirmedMatches(float ratio, const SequencePtr& sequence, const FramePtr& a,
                                    const KeyPoints& keysA, const cv::Mat& descA, const FramePtr& b,
                                    const KeyPoints& keysB, const cv::Mat& descB, cv::Size imageSize);
    // Path length between two frames over consecutive posed frames (flag
    // 0x1); 0 when either is missing or not posed.
    static double frameDistance(const SequencePtr& sequence, const FramePtr& a, const FramePtr& b);
    // A new loop target; its index in the target container.
    static int newLoopTarget(const SequencePtr& sequence);
    static void addLoopFeature(const SequencePtr& sequence, const FramePtr& frame, const cv::KeyPoint& key);
    static int storeLoopKeys(const FramePtr& frame, const KeyPoints& keys);
};

} // namespace Tamv6m2p4i30t0
