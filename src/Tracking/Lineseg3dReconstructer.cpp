/*
 * Reconstructs a line target as a 3-D segment from its observations in several frames. One
 * overload picks tracked features with suitable frames and passes them as paired lists to the
 * other, which runs the linear solution, the optional refinement, the cut and the final count in
 * that order. A status word gathers quality bits along the way; unless bad lines are to be shown,
 * a set bit ends the attempt. The Outlier flags on the features decide which observations the cut
 * and the count use.
 */
#include "src/Tracking/Lineseg3dReconstructer.h"

#include "src/Base/VgLogging.h"
#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/LineFeatures.h"
#include "src/DataStructures/LineTargets.h"
#include "src/DataStructures/Sequence.h"
#include "src/Tracking/LineGeometry.h"

#include <algorithm>
#include <cmath>

namespace Kyr::Edges {

namespace Tam = Tamv6m2p4i30t0;

namespace {

// Smallest determinant magnitude at which cutLine still treats a viewing ray and the line as not
// parallel.
constexpr double kEps = 2.220446049250313e-16;

unsigned trackingState(const Tam::LineFeature* f) { return f->flags() & Tam::LineFeatureFlag::StateMask; }

bool isUsable(const Tam::LineFeature* f)
{
    return f && trackingState(f) == Tam::LineFeatureFlag::Tracked && !(f->flags() & Tam::LineFeatureFlag::Outlier);
}

// A posed frame of the window of a bundle adjustment, or the last frame.
bool isBundleKeyFrame(const Tam::Frame* frame, const Tam::Frame* last)
{
    // The last frame passes by identity alone, without its flags being read.
    if (frame == last) return true;
    const std::uint32_t f = frame->flags();
    return (f & Tam::PoseValid) && (f & (Tam::KeyFrame | Tam::DenseScan));
}

} // namespace

Lineseg3dReconstructer::Lineseg3dReconstructer(bool postProcessing)
    : Lineseg3dReconstructer(postProcessing, ReconstructionParams())
{
}

// Both solvers are built from the member m_params, not from the argument, so m_params has to stay
// declared before them.
Lineseg3dReconstructer::Lineseg3dReconstructer(bool postProcessing, const ReconstructionParams& params)
    : m_params(params), m_postProcessing(postProcessing), m_linear(m_params), m_nonlinear(m_params, postProcessing)
{
}

int Lineseg3dReconstructer::minObservations() const
{
    // Applied twice per target: to all observations before solving, and to the long inliers after
    // the cut.
    return m_postProcessing && m_params.onlyBundled ? m_params.minInliersBundled : m_params.minNumInliers;
}

void Lineseg3dReconstructer::reconstructAllLinesegs(Tam::Sequence* sequence)
{
    if (!sequence || !sequence->lineTargets()) return;
    // The result of each target is ignored, so one failure does not stop the others.
    for (std::uint32_t i = 0; i < sequence->lineTargets()->size(); ++i)
        reconstructLineseg(sequence->lineFeatures(), sequence->frames(), sequence->camera(),
                           sequence->lineTargets()->getByIndex(i));
}

bool Lineseg3dReconstructer::reconstructLineseg(const Tam::LineFeatures* features, const Tam::Frames* frames,
                                                const KyrCamera* camera, Tam::LineTarget* target)
{
    if (!features || !frames || !target) return false;
    const bool bundledOnly = m_postProcessing && m_params.onlyBundled;
    const Tam::Frame* last = frames->get(static_cast<unsigned>(-1));
    LineFeatureList kept;
    LineFrameList keptFrames;
    for (Tam::LineFeature* f : features->featuresOf(target)) {
        // Only the tracking state is tested here, not the Outlier flag, because the other overload
        // clears that flag and judges the observation afresh.
        if (!f || trackingState(f) != Tam::LineFeatureFlag::Tracked) continue;
        Tam::Frame* frame = frames->get(f->frameId());
        if (!frame) continue;
        if (bundledOnly ? !isBundleKeyFrame(frame, last) : !(frame->flags() & Tam::PoseValid)) continue;
        // Both lists grow together, which keeps the pairing by index that the overload below
        // requires.
        kept.push_back(f);
        keptFrames.emplace_back(frame);
    }
    return reconstructLineseg(kept, keptFrames, camera, target);
}

bool Lineseg3dReconstructer::reconstructLineseg(const LineFeatureList& features, const LineFrameList& frames,
                                                const KyrCamera* camera, Tam::LineTarget* target)
{
    if (!target) return false;
    // Cleared before the other checks, so each later early return leaves the target marked as not
    // reconstructed.
    target->flags(target->flags() & ~Tam::LineTargetFlag::Reconstructed);
    unsigned status = 0;
    if (features.size() < 2 || frames.size() != features.size() || !camera) return false;
    // Outlier marks from an earlier run would otherwise keep excluding these observations from the
    // cut and the count.
    for (Tam::LineFeature* f : features) f->flags(f->flags() & ~Tam::LineFeatureFlag::Outlier);
    const int minCount = minObservations();
    if (static_cast<int>(features.size()) < minCount) return false;

    const bool strict = !m_params.showBadLines;
    Line3d line;
    if (!m_linear.reconstruct(features, frames, camera, line, status)) return false;
    if (status && strict) return false;
    // Outside post-processing the linear solution goes straight to the cut.
    if (m_params.nonlinEnable && m_postProcessing) {
        if (!m_nonlinear.optimize(features, frames, camera, line, status)) return false;
        if (status && strict) return false;
    }
    LineSeg3d segment;
    if (!cutLine(features, frames, camera, line, segment, status)) return false;
    if (status && strict) return false;
    // Counted last, so that observations marked as outliers during the preceding steps no longer
    // support the line.
    if (static_cast<int>(numofLongInlierLinesegs(features)) < minCount) {
        status |= LineStatus::FewLongInliers;
        if (strict) return false;
    }
    // The old grade bits are removed before the new ones go in, while unrelated flags survive. A
    // non-zero status gets this far only when bad lines are shown.
    const std::uint32_t flags = (target->flags() & ~Tam::LineTargetFlag::BadLineMask) |
                                (status & Tam::LineTargetFlag::BadLineMask) | Tam::LineTargetFlag::Reconstructed;
    target->flags(flags);
    target->endpoints({segment.p1[0], segment.p1[1], segment.p1[2], segment.p2[0], segment.p2[1], segment.p2[2]});
    return true;
}

bool Lineseg3dReconstructer::isLongInlier(const Tam::LineFeature* f) const
{
    if (!isUsable(f)) return false;
    const auto& s = f->segment();
    const double dx = s[2] - s[0], dy = s[3] - s[1];
    // Compares squares to avoid a root: with the limit of 30 pixels, a segment spanning (18, 24)
    // just counts, as 324 + 576 = 900.
    return dx * dx + dy * dy >= m_params.minLongSegmentLength * m_params.minLongSegmentLength;
}

std::size_t Lineseg3dReconstructer::numofLongInlierLinesegs(const LineFeatureList& features) const
{
    return static_cast<std::size_t>(
        std::count_if(features.begin(), features.end(), [this](const Tam::LineFeature* f) { return isLongInlier(f); }));
}

// Appends to the output lists without clearing them, and keeps features and frames paired.
void Lineseg3dReconstructer::getLongInlierLinesegs(const LineFeatureList& features, const LineFrameList& frames,
                                                   LineFeatureList& outFeatures, LineFrameList& outFrames) const
{
    for (std::size_t i = 0; i < features.size() && i < frames.size(); ++i)
        if (isLongInlier(features[i])) {
            outFeatures.push_back(features[i]);
            outFrames.push_back(frames[i]);
        }
}

// Finds where the viewing rays through the observed end points come closest to the line, and takes
// low and high quantiles of those line parameters as the segment's ends. out is written only on
// success, whereas status may gain bits even when the result is false.
bool Lineseg3dReconstructer::cutLine(const LineFeatureList& features, const LineFrameList& frames,
                                     const KyrCamera* camera, const Line3d& line, LineSeg3d& out,
                                     unsigned& status) const
{
    const double cosLimit = std::cos(m_params.minRayAngle * 0.017453292519943295);
    // A limit below 0.001 degrees turns the angle test off. Otherwise one observation whose middle
    // ray meets the line at more than the limit is enough; for 25 degrees that means a cosine
    // below about 0.906, which presumes a unit D.
    bool angleOk = m_params.minRayAngle < 0.001;
    const Eigen::Vector3d X0(line.point[0], line.point[1], line.point[2]);
    const Eigen::Vector3d D(line.direction[0], line.direction[1], line.direction[2]);
    int seen = 0, behind = 0, tooFar = 0;
    std::vector<double> params;
    double sumSq = 0.0;
    for (std::size_t i = 0; i < features.size() && i < frames.size(); ++i) {
        const Tam::LineFeature* f = features[i];
        if (!isUsable(f)) continue;
        seen += 2;
        const Geometry::Matrix34d P = Geometry::egFullProjectionMat3x4(frames[i].get(), camera);
        const Eigen::Vector3d C = Geometry::egExtrinsicCameraCenter(frames[i].get());
        const auto& s = f->segment();
        if (!angleOk) {
            const Eigen::Vector3d r = Geometry::egViewRayDirection(P, {(s[0] + s[2]) / 2.0, (s[1] + s[3]) / 2.0});
            if (std::abs(r.dot(D)) < cosLimit) angleOk = true;
        }
        double t[2], d2[2];
        int recorded = 0;
        for (int e = 0; e < 2; ++e) {
            const Eigen::Vector3d r = Geometry::egViewRayDirection(P, {s[2 * e], s[2 * e + 1]});
            const Eigen::Vector3d w = X0 - C;
            // Least-squares solution for the closest points C + sr * r and X0 + tl * D. With C =
            // 0, r = (0, 0, 1), X0 = (2, 0, 5) and D = (1, 0, 0), det is -1, sr is 5 and tl is -2,
            // so both points are (0, 0, 5).
            const double a = r.dot(r), b = r.dot(D), c = D.dot(D), det = b * b - a * c;
            const double sr = (-c * r.dot(w) + b * D.dot(w)) / det;
            const double tl = (a * D.dot(w) - b * r.dot(w)) / det;
            // One ray parallel to the line, or one non-finite result, fails the whole cut rather
            // than just this observation.
            if (std::abs(det) < kEps || !std::isfinite(sr) || !std::isfinite(tl)) return false;
            // r has unit length, so sr is the distance from the camera centre in global units,
            // negative behind it.
            if (sr <= 0.0) {
                ++behind;
            } else if (sr >= m_params.maxDistance) {
                ++tooFar;
            } else {
                t[recorded] = tl;
                d2[recorded] = (C + sr * r - (X0 + tl * D)).squaredNorm();
                ++recorded;
            }
        }
        // An observation contributes both ends or nothing; t and d2 are filled completely only in
        // this case.
        if (recorded == 2) {
            params.push_back(t[0]);
            params.push_back(t[1]);
            sumSq += d2[0] + d2[1];
        }
    }
    const int n = static_cast<int>(params.size());
    // Parameters come in pairs, so this means that no observation qualified. Past this point seen
    // is at least 2 and the ratios below cannot divide by zero.
    if (n <= 1) return false;
    if (!angleOk) status |= LineStatus::SmallRayAngle;
    if (sumSq / n > m_params.accuracyThreshSq) status |= LineStatus::Inaccurate;
    // Of 20 end points seen, 2 behind the camera are tolerated and 3 set the bit.
    if (static_cast<double>(behind) / seen > 0.1) status |= LineStatus::Behind;
    if (static_cast<double>(tooFar) / seen > 0.1) status |= LineStatus::TooFar;

    int low = 0, high = n - 1;
    // Trims stray end points once there are enough of them: 40 parameters at 0.125 give the
    // indices 4 and 34. Smaller sets use their extremes, and the clamp covers a quantile of 0,
    // where low would be -1.
    if (n >= 10) {
        low = std::clamp(static_cast<int>(std::floor(n * m_params.shortenQuantile)) - 1, 0, n - 1);
        high = std::clamp(static_cast<int>(std::floor(n * (1.0 - m_params.shortenQuantile))) - 1, 0, n - 1);
    }
    if (low >= high) {
        KYR_LOG(1000, L"idxLow >= idxHigh");
        return false;
    }
    // Selects by rank without a full sort. tLow is copied out before the second call, which may
    // reorder the elements again.
    std::nth_element(params.begin(), params.begin() + low, params.end());
    const double tLow = params[static_cast<std::size_t>(low)];
    std::nth_element(params.begin(), params.begin() + high, params.end());
    const double tHigh = params[static_cast<std::size_t>(high)];
    const Eigen::Vector3d p1 = X0 + tLow * D, p2 = X0 + tHigh * D;
    out.p1 = {p1.x(), p1.y(), p1.z()};
    out.p2 = {p2.x(), p2.y(), p2.z()};
    return true;
}

} // namespace Kyr::Edges
