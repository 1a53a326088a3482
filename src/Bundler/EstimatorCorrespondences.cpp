// Frame poses from point correspondences: RANSAC perspective-n-point, plain
// perspective-n-point from known markers, and the essential-matrix start.
#include "src/Bundler/Estimator.h"

#include <opencv2/calib3d.hpp>

#include "src/Base/VgLogging.h"
#include "src/Bundler/PoseFromCorrespondences.h"
#include "src/DataStructures/FrameFlag.h"

namespace Tamv6m2p4i30t0 {

namespace {

// Linearised coordinates, the same units as expectedAccuracy, which serves as the tolerance of the
// solvers below.
cv::Point2f imagePoint(const Feature& f) { return {static_cast<float>(f.positionLin().x), static_cast<float>(f.positionLin().y)}; }

// Writes rotation and translation and leaves PoseValid to the caller. The matrix is copied by
// index because OpenCV's Matx is stored by rows and Eigen's default is by columns; a raw copy
// would transpose the rotation.
void writePose(Frame& frame, const cv::Vec3d& rvec, const cv::Vec3d& tvec)
{
    cv::Matx33d R;
    cv::Rodrigues(rvec, R);
    Eigen::Matrix3d r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r(i, j) = R(i, j);
    framePosition(frame, Eigen::Vector3d(tvec[0], tvec[1], tvec[2]));
    frameRotation(frame, r);
}

cv::Vec3d rotationVector(const Frame& frame)
{
    const Eigen::Matrix3d r = frameRotation(frame);
    cv::Matx33d R;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) R(i, j) = r(i, j);
    cv::Vec3d rvec;
    cv::Rodrigues(R, rvec);
    return rvec;
}

} // namespace

// The frame's current pose is the solver's start, so a sensible one should be in place before the
// call. Features are taken whether or not they carry Valid at that moment, and those without a
// target are passed over.
void Estimator::frameRANSAC(const SequenceData* seq, FeatureList& features, const FramePtr& frame) const
{
    if (!seq || !frame || features.empty()) return;
    frame->flags(frame->flags() | PoseValid);

    PnPPose pose;
    pose.rvec = rotationVector(*frame);
    const Vec3 t = frame->position();
    pose.tvec = cv::Vec3d(t.x, t.y, t.z);
    std::vector<cv::Point3f> object;
    std::vector<cv::Point2f> image;
    // Maps a correspondence back to its feature, since skipped features shift the numbering: if
    // feature 1 has no target, correspondence 1 belongs to feature 2.
    std::vector<std::size_t> owner;
    for (std::size_t i = 0; i < features.size(); ++i) {
        const Target* target = seq->target(features[i]->target());
        if (!target) continue;
        const Vec3& X = target->position();
        object.emplace_back(static_cast<float>(X.x), static_cast<float>(X.y), static_cast<float>(X.z));
        image.push_back(imagePoint(*features[i]));
        owner.push_back(i);
    }
    // On failure the pose and the feature flags stay as they were and just PoseValid is withdrawn.
    if (!pnpRansac(object, image, static_cast<float>(expectedAccuracy(seq)), pose)) {
        frame->flags(frame->flags() & ~PoseValid);
        return;
    }
    // Cleared for the whole list first, so that Valid afterwards means inlier;
    // recordFeatureOutcome reads it in that sense.
    for (const FeaturePtr& f : features) f->flags(f->flags() & ~FeatureFlag::Valid);
    for (const int i : pose.inliers) {
        Feature& f = *features[owner[static_cast<std::size_t>(i)]];
        f.flags(f.flags() | FeatureFlag::Valid);
    }
    writePose(*frame, pose.rvec, pose.tvec);
}

// Needs no earlier pose, because the positions of the marker targets fix the frame by themselves.
// Each failure returns before the pose is written, so the frame then keeps its old pose and flags.
int Estimator::frame(const SequenceData* seq, const FramePtr& frame) const
{
    if (!seq || !frame) return 1;
    const FeatureList features = seq->features().featuresOf(
        frame, [](Feature* f) { return hasFlag(f->flags(), FeatureFlag::GivenMarker); });
    std::vector<cv::Point3d> object;
    std::vector<cv::Point2f> image;
    for (const FeaturePtr& f : features) {
        const Target* target = seq->target(f->target());
        if (!target) continue;
        object.emplace_back(target->position().x, target->position().y, target->position().z);
        image.push_back(imagePoint(*f));
    }
    // Three points allow up to four poses; a fourth is needed to tell them apart.
    if (object.size() <= 3) return 1;
    cv::Vec3d rvec, tvec;
    if (!pnp(object, image, rvec, tvec)) return 1;
    writePose(*frame, rvec, tvec);
    frame->flags(frame->flags() | PoseValid);
    return 0;
}

int Estimator::frame(const SequenceData* seq, const FramePtr& frame, const FramePtr& ref, double baseline) const
{
    if (!seq || !frame || !ref) return 27;
    std::vector<cv::Point2f> refPoints, framePoints;
    FeatureList kept;
    for (const FeaturePtr& f : seq->featuresOf(frame)) {
        if (!hasFlag(f->flags(), FeatureFlag::Valid)) continue;
        const TargetPtr target(seq->target(f->target()));
        const Feature* g = target ? seq->featureOf(ref, target) : nullptr;
        if (!g || !hasFlag(g->flags(), FeatureFlag::Valid)) continue;
        // Removes the mark of an earlier run from the paired features; the inliers get it back
        // below.
        f->flags(f->flags() & ~FeatureFlag::PoseMark);
        kept.push_back(f);
        refPoints.push_back(imagePoint(*g));
        framePoints.push_back(imagePoint(*f));
    }
    const int refIndex = static_cast<int>(ref->index()), frameIndex = static_cast<int>(frame->index());
    if (kept.size() < static_cast<std::size_t>(MinimalEssentialCorrespondences)) {
        KYR_LOG(3, "init frame from %d to %d failed with %d correspondences", refIndex, frameIndex,
                static_cast<int>(kept.size()));
        return 1;
    }

    // The inlier list is indexed like kept, refPoints and framePoints, which are filled together
    // and must stay in step.
    const EssentialStart start = essentialStart(refPoints, framePoints, expectedAccuracy(seq));
    for (std::size_t i = 0; i < kept.size(); ++i) {
        Feature& f = *kept[i];
        // The flags are updated before the outcome is examined, so a failed start also leaves its
        // marks, and with m_markOutlier its outliers have lost Valid.
        if (start.inlier[i])
            f.flags(f.flags() | FeatureFlag::PoseMark);
        else if (m_markOutlier)
            f.flags(f.flags() & ~FeatureFlag::Valid);
    }
    if (start.outcome == EssentialStart::TooFewInliers) {
        KYR_LOG(3, "init frame from %d to %d failed with %d correspondences", refIndex, frameIndex, start.kept);
        return 1;
    }
    if (start.outcome != EssentialStart::Posed) {
        KYR_LOG(3, "Cannot calc pose from essential for frame");
        return 1;
    }
    // An essential matrix gives the translation's direction but not its length, so baseline
    // supplies the scale: t = (1, 0, 0) with 0.1 becomes (0.1, 0, 0). The pose of ref is not read;
    // the result is relative to ref and is a world pose when ref lies unrotated at the origin.
    framePosition(*frame, baseline * start.t);
    frameRotation(*frame, start.R);
    // Must precede the next line, as reprojectionError returns DBL_MAX for a frame without
    // PoseValid.
    frame->flags(frame->flags() | PoseValid);
    frame->accuracy(reprojectionError(seq, seq->featuresOf(frame), frame, 90));
    return 0;
}

} // namespace Tamv6m2p4i30t0
