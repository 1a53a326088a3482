// Estimator of 2-D image motion, frame poses and target positions: a value
// object of settings, created by the caller for one operation.
#pragma once

#include <cstdint>
#include <vector>

#include "VekBase/Vec.h"
#include "src/Bundler/MotionEstimate.h"
#include "src/Bundler/SequenceData.h"
#include "src/Bundler/TargetPosition.h"

class KyrCamera;

namespace Tamv6m2p4i30t0 {

class LocalBundler;

class Estimator {
public:
    using Point = Vek_1_1::SVec2d<double>;
    using Vec3 = Vek_1_1::Vec3d<double>;
    using FramePtr = SequenceData::FramePtr;
    using TargetPtr = SequenceData::TargetPtr;
    using FeaturePtr = SequenceData::FeaturePtr;
    using FeatureList = SequenceData::FeatureList;

    bool skipChecks() const noexcept { return m_skipChecks; }
    void skipChecks(bool v) noexcept { m_skipChecks = v; }
    double roughGuess() const noexcept { return m_roughGuess; }
    void roughGuess(double v) noexcept { m_roughGuess = v; }
    void roughGuess(bool v) noexcept { m_roughGuess = v ? 20.0 : 1.0; }
    bool markOutlier() const noexcept { return m_markOutlier; }
    void markOutlier(bool v) noexcept { m_markOutlier = v; }
    int framePoseAlgorithm() const noexcept { return m_framePoseAlgorithm; }
    void framePoseAlgorithm(int v) noexcept { m_framePoseAlgorithm = v; }
    int targetPosAlgorithm() const noexcept { return m_targetPosAlgorithm; }
    void targetPosAlgorithm(int v) noexcept { m_targetPosAlgorithm = v; }
    double minimalBaselineForTargets() const noexcept { return m_minimalBaselineForTargets; }
    void minimalBaselineForTargets(double v) noexcept { m_minimalBaselineForTargets = v; }
    double maximalTargetDistance() const noexcept { return m_maximalTargetDistance; }
    void maximalTargetDistance(double v) noexcept { m_maximalTargetDistance = v; }
    double maximalFrameDistance() const noexcept { return m_maximalFrameDistance; }
    void maximalFrameDistance(double v) noexcept { m_maximalFrameDistance = v; }

    // Robust homography from the pairs (first[i], second[i]) about `centre`;
    // `weights` empty (all 1) or one per pair. 0, or 27 for too few pairs or a
    // degenerate fit.
    int motion(const std::vector<Point>& first, const std::vector<Point>& second, const std::vector<double>& weights,
               const Point& centre, MotionEstimate& result) const;
    // Pairs each usable feature with the usable feature of its target in
    // `frame` (pixel positions, centred on the principal point). With
    // markOutlier the frame's features that do not fit lose flag 0x1.
    int motion(const SequenceData* seq, const FeatureList& features, const FramePtr& frame,
               MotionEstimate& result) const;
    // Motion from `first` to `second`, with the time span between them.
    int motion(const SequenceData* seq, const FramePtr& first, const FramePtr& second, MotionEstimate& result) const;
    // Maps p with the nine transform elements followed by the two centre
    // coordinates; p itself for a null pointer, (DBL_MAX, DBL_MAX) for a point
    // on the transform's vanishing line.
    static Point motion(const double* transformAndCentre, const Point& p);

    // Root mean square of the smallest percent of the squared residuals
    // (sorted in place); `whenNoneKept` when that share rounds down to none.
    static double trimmedRms(std::vector<double>& squared, int percent, double whenNoneKept);

    // Expected image accuracy in linearised units: the plug-in's option
    // "ExpectedAccuracy" (pixels, default 1) over the focal length in pixels.
    static double expectedAccuracy(const KyrCamera* camera);

    static double expectedAccuracy(const SequenceData* seq);

    // Trimmed reprojection errors (linearised image units); DBL_MAX when
    // nothing can be measured.
    double reprojectionError(const SequenceData* seq, const FramePtr& frame) const;
    double reprojectionError(const SequenceData* seq, const TargetPtr& target) const;
    double reprojectionError(const SequenceData* seq, const FeatureList& features, const FramePtr& frame,
                             int percent) const;
    // How well one point fits the features, each seen from its own frame.
    double reprojectionError(const SequenceData* seq, const FeatureList& features, const Vec3& point,
                             int percent) const;
    // Trimmed 3-D deviation of the target from its features' 3-D points.
    static double deviation(const SequenceData* seq, const TargetPtr& target, int percent);

    // Frame pose estimation against a reference frame, by the method of
    // framePoseAlgorithm, validated against the reference: 0 posed, 1 not,
    // 27 missing input or fewer than 5 usable features.
    int frame(const SequenceData* seq, const FramePtr& frame, const FramePtr& ref, int minAge) const;
    // Usable features of the frame: flag 0x1, valid target, and flag 0x8 or
    // a target of at least minAge.
    static FeatureList validFeaturesOf(const SequenceData* seq, const FramePtr& frame, int minAge);
    int frameBundler(const SequenceData* seq, FeatureList& features, const FramePtr& frame,
                     unsigned usedDataMode) const;
    int frameBundlerHist(const SequenceData* seq, const FramePtr& frame, int usedDataMode) const;
    void validateFrame(const SequenceData* seq, const FramePtr& ref, const FramePtr& frame, FeatureList& features,
                       double maxDistance, double maxAngle) const;
    static void recordFeatureOutcome(FeatureList& features, bool markOutlier);
    static void restoreFeatures(FeatureList& features);

    // Perspective-n-point by RANSAC from the frame's pose; the inliers keep
    // flag 0x1. The outcome is the frame's flag 0x1.
    void frameRANSAC(const SequenceData* seq, FeatureList& features, const FramePtr& frame) const;
    // Perspective-n-point from the frame's features with flag 0x2000: 0 posed, 1 not.
    int frame(const SequenceData* seq, const FramePtr& frame) const;
    // Second frame of a new sequence from its correspondences with ref by the
    // essential matrix, its translation scaled to `baseline`: 0, 1 or 27.
    int frame(const SequenceData* seq, const FramePtr& frame, const FramePtr& ref, double baseline) const;

    // Target position from its usable features: 0 (also when left alone), 1
    // rejected, 27 missing input.
    int target(const SequenceData* seq, const TargetPtr& target) const;
    int target(const SequenceData* seq, const FeatureList& features, const TargetPtr& target) const;
    // Quality test of a position: 0 passes, 1 fails, 27 missing input.
    int targetAccuracy(const SequenceData* seq, const FeatureList& features, const Vec3& position) const;
    // The test of the target's position; when it passes, its accuracy is renewed.
    int targetAccuracy(const SequenceData* seq, const FeatureList& features, const TargetPtr& target) const;
    int targetAccuracy(const SequenceData* seq, const TargetPtr& target) const;

    static double featureWeight(const Feature* feature);
    // Weight of a 3-D observation at P (camera coordinates).
    static double featureWeight(const Feature* feature, const Vek_1_1::Vec3d<double>& P);

private:
    // The steps of `target` on the features' observations (one per feature, in order).
    int targetBundler(const SequenceData* seq, const FeatureList& features, const TargetObservations& obs,
                      const TargetPtr& target) const;
    static int refineTargetLM(const TargetObservations& obs, Vec3& position);
    int targetRobust(const FeatureList& features, TargetObservations& obs, Vec3& position) const;
    static int targetLSQ(const TargetObservations& obs, Vec3& position);
    bool passes(const SequenceData* seq, const TargetObservations& obs, const Vec3& position, double accuracy) const;
    void poseBundlerSettings(LocalBundler& bundler, const SequenceData* seq, unsigned usedDataMode) const;

    bool m_skipChecks = false;
    double m_roughGuess = 1.0;
    bool m_markOutlier = false;
    std::int32_t m_framePoseAlgorithm = 2;
    std::int32_t m_targetPosAlgorithm = 2;
    double m_minimalBaselineForTargets = 0.02;
    double m_maximalTargetDistance = 30.0;
    double m_maximalFrameAngle = 0.08726646259971647;
    double m_maximalFrameDistance = 0.4;
    std::uint32_t m_historyFrames = 5;
    std::uint32_t m_historyStep = 2;
};

} // namespace Tamv6m2p4i30t0
