// Estimator of 2-D image motion, frame poses and target positions: a value
// object of settings, created by the caller for one operation.
#pragma once

#include <cstdint>
#include <vector>

#include "VekBase/Vec.h"
#include "src/Bundler/MotionEstimate.h"

class KyrCamera;

namespace Tamv6m2p4i30t0 {

class AttrContainer;
class Feature;

class Estimator {
public:
    using Point = Vek_1_1::SVec2d<double>;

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
    // Maps p with the nine transform elements followed by the two centre
    // coordinates; p itself for a null pointer, (DBL_MAX, DBL_MAX) for a point
    // on the transform's vanishing line.
    static Point motion(const double* transformAndCentre, const Point& p);

    // Root mean square of the smallest percent of the squared residuals
    // (sorted in place); `whenNoneKept` when that share rounds down to none.
    static double trimmedRms(std::vector<double>& squared, int percent, double whenNoneKept);

    // Expected image accuracy in linearised units: the option
    // "ExpectedAccuracy" (pixels) over the focal length in pixels.
    static double expectedAccuracy(const KyrCamera* camera);
    // Option store read by expectedAccuracy; until one is installed the
    // option's default is used.
    static void optionStore(AttrContainer* options) noexcept;

    static double featureWeight(const Feature* feature);
    // Weight of a 3-D observation at P (camera coordinates).
    static double featureWeight(const Feature* feature, const Vek_1_1::Vec3d<double>& P);

private:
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
