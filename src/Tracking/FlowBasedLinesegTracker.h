// The line-segment tracker: keeps the 2-D line features of a sequence alive
// from frame to frame. Per frame it copies the previous frame's valid
// features into the current one, tracks their control points by
// forward-backward optical flow along their lines, fits each segment again
// (RANSAC, straightness test, extent, verification against the gradient),
// refines, grows and merges them, flags short ones, detects new segments when
// too few remain and finally counts the observations of each line target and
// removes what was lost. All line data lives in the sequence's LineFeatures
// and LineTargets; the tracker holds its parameters, its detector, a random
// generator and optional timing lists.
//
// Status (low four bits of a feature's flags): 0 tracked, 1 too few points,
// 2 too few RANSAC inliers, 3 failed verification, 4 too short, 5 merged,
// 6 not straight. Coordinates are undistorted level-0 pixels. There is one
// tracker per process (instance(), built once, safe against concurrent
// first use); its operations run on the tracking thread. Nothing throws.
#pragma once

#include "src/Edges/LineDetection.h"
#include "src/Edges/LineSeg2d.h"

#include <opencv2/core.hpp>

#include <array>
#include <cstdint>
#include <vector>

class KyrCamera;
namespace Tamv6m2p4i30t0 {
class Frame;
class LineFeature;
class LineFeatures;
class LineTargets;
class Sequence;
} // namespace Tamv6m2p4i30t0

namespace Kyr::Edges {

class FlowBasedLinesegTracker {
public:
    using Frame = Tamv6m2p4i30t0::Frame;
    using LineFeature = Tamv6m2p4i30t0::LineFeature;
    using FeatureList = std::vector<LineFeature*>;

    struct TimingRecord {
        std::uint32_t frame = 0;
        std::uint32_t count = 0;
        double length = 0.0; // pixels
        std::int64_t ms = 0;
    };

    // Filled from the options by its constructor.
    struct Parameters {
        Parameters();
        bool subpixMaxSimilarity;     // "edgesSubpix" == 3
        bool subpixRefineSegments;    // "edgesSubpix" == 1
        bool subpixParabolic;         // "edgesSubpix" == 2 (default)
        double adaptCptDist;          // "edgesAdaptCptDist", 0.02
        double cptDist = 2.0;         // pixels
        cv::Size kltWinSize;          // kltWinSide(), 21
        int kltMaxLevel;              // 3
        cv::TermCriteria kltTermCrit{cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.01};
        bool usePrediction;           // "edgesPrediction", true
        double kltMinEigThreshold;    // "edgesKLTMinEig", 1e-4
        int minNumPoints = 6;
        double minInlierRatio;        // "edgesMinInlierRatio", 0.3
        int ransacIterations = 80;
        double fitline2dMaxDist;      // "edgesFitline2dMaxd", 0.25 pixels
        int fitline2dDistType;        // "edgesFitline2dWeight": 1 Welsch, 2 Huber, 3 Fair, 4 L1, 5 L12, else L2
        double maxCurvature;          // "edgesMaxCurvature", -0.007 (0: no test)
        double verifMinMagnitude;     // 4 * "edgesVerifMagn", 200
        double verifMaxAngle;         // "edgesVerifAngle" 10 degrees, in radians
        int minNumObservations;       // "edgesMinInliers", 10
        int minNumLines;              // "edgesMinLines", 70
        int maxNumLines;              // "edgesMaxLines", 100
        int minLineDetInterval;       // "edgesDetectionInterval", 10
        double verifMinLength = 15.0; // pixels
        double minLength = 30.0;      // pixels
        int cvLineWidth;              // "edgesLineWidth", 1
    };

    // The process's tracker, constructed on first use.
    static FlowBasedLinesegTracker& instance();

    FlowBasedLinesegTracker();
    FlowBasedLinesegTracker(const FlowBasedLinesegTracker&) = default;
    FlowBasedLinesegTracker& operator=(const FlowBasedLinesegTracker&) = default;
    virtual ~FlowBasedLinesegTracker();

    // One frame; `previous` is null for the first frame of a sequence,
    // `motion` (may be null) nine row-major transform coefficients and the
    // centre they act about. True when new segments were detected.
    bool processFrame(Tamv6m2p4i30t0::Sequence* sequence, Frame* previous, Frame* current, const double* motion);

    void cloneTrackedFeas(Tamv6m2p4i30t0::LineFeatures* features, Tamv6m2p4i30t0::LineTargets* targets,
                          Frame* previous, Frame* current, FeatureList& out) const;
    void track(FeatureList& features, Frame* previous, Frame* current, const KyrCamera* camera,
               const Tamv6m2p4i30t0::LineTargets* targets, const double* motion);
    void getControlPoints(const LineFeature* feature, cv::Size, std::vector<cv::Point2f>& out) const;
    static void predictMotion(const std::vector<cv::Point2f>& points, std::vector<cv::Point2f>& out,
                              const double* motion);
    // Number of inliers (0: no line). Samples of two coincident points are
    // drawn again rather than scored.
    int fitLineRansac(const std::vector<cv::Point2f>& points, cv::Vec2d& point, cv::Vec2d& direction,
                      std::vector<cv::Point2f>& inliers);
    bool edgeIsStraight(const cv::Vec2d& point, const cv::Vec2d& direction,
                        const std::vector<cv::Point2f>& points) const;
    static void calcLineseg(const cv::Vec2d& point, const cv::Vec2d& direction, const std::vector<cv::Point2f>& points,
                            LineFeature* feature);
    // May shorten the segment to its longest run of edge pixels.
    bool verifyLinesegInImage(Frame* frame, LineFeature* feature) const;
    void refineLinesegs(FeatureList& features, Frame* frame) const;
    void growLinesegs(FeatureList& features, Frame* frame) const;
    void mergeLinesegs(FeatureList& features, const Tamv6m2p4i30t0::LineTargets* targets) const;
    void flagShortLinesegs(FeatureList& features) const;
    static void removeLostFeasFromList(FeatureList& features);
    bool detectNewLinesIfNecessary(FeatureList& features, Tamv6m2p4i30t0::Sequence* sequence, Frame* current);
    void incCountersRmInvalidFeas(Frame* current, Tamv6m2p4i30t0::LineFeatures* features,
                                  Tamv6m2p4i30t0::LineTargets* targets) const;

    // The live loop's set-up: fresh parameters, the generator at 42.
    void resetForRun();

    Parameters params;
    LineDetection lineDetection;
    cv::RNG rng;
    std::vector<TimingRecord> cycleTimes, frameTimes, trackingTimes, detectionTimes;
    double lastFrameEnd = 0.0;

private:
    using Segment = std::array<double, 4>;
    // The index pairs a RANSAC run swaps to the front of its copy of the
    // points, in the order drawn (redrawn samples included).
    using RansacSamples = std::vector<cv::Vec2i>;
    // What tracking makes of one feature: its status and, when the fit got
    // as far as the extent, its new segment.
    struct SegmentFit {
        unsigned status = 1;
        bool hasSegment = false;
        Segment segment{};
    };

    // Draws the samples fitLineRansac takes for `points` from `generator`;
    // none when the points are too few for a fit.
    RansacSamples drawRansacSamples(const std::vector<cv::Point2f>& points, cv::RNG& generator) const;
    // fitLineRansac on samples drawn beforehand.
    int fitLineRansacDrawn(const std::vector<cv::Point2f>& points, const RansacSamples& samples, cv::Vec2d& point,
                           cv::Vec2d& direction, std::vector<cv::Point2f>& inliers) const;
    // The RANSAC loop: draw(n) gives the next sample of a swap-ordered copy of
    // n points, score(p0, p1, distance) sees each sample of two distinct points.
    template <class Draw, class Score>
    void forEachRansacSample(std::vector<cv::Point2f>& copy, const Draw& draw, const Score& score) const;
    // verifyLinesegInImage on a segment and a gradient image.
    bool verifySegment(const cv::Mat& gradient, Segment& segment) const;
    // The fits of the features whose usable tracked points are given (refined
    // in place), with the generator's samples in list order.
    std::vector<SegmentFit> fitTrackedSegments(std::vector<std::vector<cv::Point2f>>& usable, const cv::Mat& gradient,
                                               int extSubpix, bool inliersOnly);
    SegmentFit fitSegment(const cv::Mat& gradient, const std::vector<cv::Point2f>& usable,
                          const RansacSamples& samples, bool inliersOnly) const;
};

} // namespace Kyr::Edges
