// Frame pose estimation against a reference frame and its validation.
#include "src/Bundler/Estimator.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "src/Base/VgLogging.h"
#include "src/Bundler/LocalBundler.h"
#include "src/DataStructures/FrameFlag.h"

namespace Tamv6m2p4i30t0 {

namespace {

constexpr std::size_t MinimalFeatures = 5;
// Not a requirement but the count at which the search stops admitting younger targets;
// MinimalFeatures decides whether the frame can be estimated.
constexpr std::size_t EnoughFeatures = 50;
constexpr double Degrees = 57.29577951308232;

int indexOf(const Estimator::FramePtr& frame) { return frame ? static_cast<int>(frame->index()) : 0; }

void setFlag(Frame& frame, std::uint32_t bit, bool on)
{
    frame.flags(on ? frame.flags() | bit : frame.flags() & ~bit);
}

// Derives Has3D anew from the stored point: a positive depth means that the feature has a 3-D
// measurement.
void set3DFlag(Feature& f)
{
    f.flags(f.position3D().z > 0 ? f.flags() | FeatureFlag::Has3D : f.flags() & ~FeatureFlag::Has3D);
}

// The reference frame's pose taken over unchanged.
void copyPose(Frame& frame, const Frame& ref)
{
    frame.rotation(ref.rotation());
    frame.position(ref.position());
}

} // namespace

Estimator::FeatureList Estimator::validFeaturesOf(const SequenceData* seq, const FramePtr& frame, int minAge)
{
    FeatureList out;
    if (!seq || !frame) return out;
    for (const FeaturePtr& f :
         seq->features().featuresOf(frame, [](Feature* x) { return hasFlag(x->flags(), FeatureFlag::Valid); })) {
        const Target* t = seq->target(f->target());
        if (!t || !hasFlag(t->flags(), TargetFlag::Valid)) continue;
        // A loop match is accepted at whatever age its target has.
        if (hasFlag(f->flags(), FeatureFlag::LoopMatch) || seq->age(t) >= minAge) out.push_back(f);
    }
    return out;
}

int Estimator::frame(const SequenceData* seq, const FramePtr& frame, const FramePtr& ref, int minAge) const
{
    if (!seq || !frame || !ref) return 27;
    // One of the two poses must exist, as the frame starts from its own or from that of ref.
    if (!hasFlag(frame->flags(), PoseValid) && !hasFlag(ref->flags(), PoseValid)) return 27;

    int age = minAge;
    FeatureList features = validFeaturesOf(seq, frame, age);
    // Trades target age for number, two steps at a time and never below 0: minAge 5 tries 5, 3 and
    // 1, minAge 4 tries 4, 2 and 0. The list is collected afresh for each age.
    while (features.size() < EnoughFeatures && age - 2 >= 0) {
        age -= 2;
        features = validFeaturesOf(seq, frame, age);
    }
    if (features.size() < MinimalFeatures) {
        KYR_LOG(3, "Not enough features frame %d to %d. Got %d of %d need %d", indexOf(ref), indexOf(frame),
                static_cast<int>(features.size()), static_cast<int>(seq->featuresOf(frame).size()),
                static_cast<int>(MinimalFeatures));
        return 27;
    }

    if (!hasFlag(frame->flags(), PoseValid)) {
        // A predicted pose is kept as the better start; otherwise the frame begins where ref is.
        // The solvers refine from this pose.
        if (!hasFlag(frame->flags(), PosePredicted)) copyPose(*frame, *ref);
        setFlag(*frame, PoseValid, true);
    }

    switch (m_framePoseAlgorithm) {
    case 4:
    case 8:
        frameBundler(seq, features, frame, 3);
        break;
    case 16:
        // The attempt with history reports failure through its return value, and frameBundler then
        // sets PoseValid again for its own attempt. The return value of frameBundler is ignored
        // because its outcome is in that flag.
        if (frameBundlerHist(seq, frame, 3) != 0) frameBundler(seq, features, frame, 3);
        break;
    case 32:
        if (frameBundlerHist(seq, frame, 1) != 0) frameBundler(seq, features, frame, 1);
        break;
    default:
        frameRANSAC(seq, features, frame);
        break;
    }
    validateFrame(seq, ref, frame, features, m_maximalFrameDistance, m_maximalFrameAngle);

    // Algorithm 4 gets a second chance with RANSAC, starting from the pose the first attempt left
    // in the frame. The default tolerances of 0.4 and 5 degrees are doubled to 0.8 and 10 degrees.
    if (!hasFlag(frame->flags(), PoseValid) && m_framePoseAlgorithm == 4) {
        KYR_LOG(1000, "Try again with RANSAC for frame %d from %d", indexOf(frame), indexOf(ref));
        frameRANSAC(seq, features, frame);
        validateFrame(seq, ref, frame, features, 2.0 * m_maximalFrameDistance, 2.0 * m_maximalFrameAngle);
    }

    if (!hasFlag(frame->flags(), PoseValid)) return 1;
    const Vec3 d = frame->position() - ref->position();
    const Vec3 a = frame->angles(), b = ref->angles();
    KYR_LOG(1000, "frame %3d feas %3d X %10.4f [mm] Y %10.4f Z %10.4f A %10.4f [°] B %10.4f C %10.4f acc %e",
            indexOf(frame), static_cast<int>(features.size()), d.x * 1000.0, d.y * 1000.0, d.z * 1000.0,
            (a.y - b.y) * Degrees, (a.x - b.x) * Degrees, (a.z - b.z) * Degrees, frame->accuracy());
    // Reached for an accepted pose; a rejected frame returns above without a notification.
    seq->changedNotify(frame.get());
    return 0;
}

void Estimator::poseBundlerSettings(LocalBundler& bundler, const SequenceData* seq, unsigned usedDataMode) const
{
    // On regardless of m_markOutlier, because validateFrame needs to know which features were
    // used. recordFeatureOutcome gives Valid back afterwards when the caller did not ask for
    // marking.
    bundler.markOutlier(true);
    bundler.updateTargetAccuracy(false);
    bundler.printInfo(false);
    bundler.robustAdjustments(true);
    bundler.robustCutoff(3.5);
    bundler.maxIterations(50);
    bundler.expectedAccuracy(expectedAccuracy(seq));
    bundler.usedDataMode(usedDataMode);
}

int Estimator::frameBundler(const SequenceData* seq, FeatureList& features, const FramePtr& frame,
                            unsigned usedDataMode) const
{
    if (!seq || !frame || features.empty()) return 1;
    setFlag(*frame, PoseValid, true);
    LocalBundler bundler;
    poseBundlerSettings(bundler, seq, usedDataMode);
    // The adjustment runs only after a successful setup. Its failure shows in PoseValid, while the
    // return value 1 is kept for missing input.
    const bool ok = bundler.setup(seq, frame, features) == ResultCode::Ok && bundler.bundle() == ResultCode::Ok;
    setFlag(*frame, PoseValid, ok);
    return 0;
}

int Estimator::frameBundlerHist(const SequenceData* seq, const FramePtr& frame, int usedDataMode) const
{
    if (!seq || !frame || seq->frames().size(PoseValid) < m_historyFrames) return 1;
    setFlag(*frame, PoseValid, true);
    LocalBundler bundler;
    poseBundlerSettings(bundler, seq, static_cast<unsigned>(usedDataMode));

    LocalBundler::FrameList history;
    Frame* p = seq->predecessor(frame.get());
    // Walks back from the predecessor in strides of m_historyStep and gathers posed frames until
    // m_historyFrames are found. With consecutive frames, frame 20 uses 19, 17, 15, 13 and 11.
    // Unposed frames are passed over, which lengthens the walk; landing on a key frame or running
    // out of predecessors ends it, and that key frame is not included.
    while (history.size() < m_historyFrames) {
        if (!p || hasFlag(p->flags(), KeyFrame)) break;
        if (hasFlag(p->flags(), PoseValid)) history.emplace_back(p);
        for (std::uint32_t i = 0; i < m_historyStep && p; ++i) p = seq->predecessor(p);
    }
    const bool ok = bundler.setup(seq, history, {frame}) == ResultCode::Ok && bundler.bundle() == ResultCode::Ok;
    setFlag(*frame, PoseValid, ok);
    return ok ? 0 : 1;
}

void Estimator::validateFrame(const SequenceData* seq, const FramePtr& ref, const FramePtr& frame,
                              FeatureList& features, double maxDistance, double maxAngle) const
{
    if (!seq || !frame || !hasFlag(frame->flags(), PoseValid)) return;
    // Has to run before the error is measured: without m_markOutlier it gives Valid back to the
    // rejected features, so they count in the error too, and the 85 percent share is what absorbs
    // them.
    recordFeatureOutcome(features, m_markOutlier);
    const double e = reprojectionError(seq, features, frame, 85);
    frame->accuracy(e);

    const double limit = expectedAccuracy(seq) * m_roughGuess;
    // DBL_MAX, the answer when nothing could be measured, fails here under a finite limit no
    // larger than itself. At an expected accuracy of 0.00125 and a rough guess of 20 the limit is
    // 0.025.
    bool ok = e < limit;
    if (!ok)
        KYR_LOG(1000, "Frame %d to %d bad estimate %f > %f", indexOf(ref), indexOf(frame), e >= 1e20 ? -1.0 : e,
                limit);
    const bool refPosed = ref && hasFlag(ref->flags(), PoseValid);
    if (ok && maxDistance < DBL_MAX && refPosed) {
        // The allowed step grows with the distance of ref from the origin, within bounds: for 0.4
        // and a rough guess of 1 it is 0.4 up to length 1, 1.0 at 2.5, and 2.0 from length 5 on.
        const double lim = m_roughGuess * maxDistance * std::clamp(ref->position().length(), 1.0, 5.0);
        const double distance = ref->distance(frame.get());
        if (distance >= lim) {
            ok = false;
            KYR_LOG(1000, "Frame %d to %d dist %f > %f", indexOf(ref), indexOf(frame), distance, lim);
        }
    }
    // Compared in radians; Degrees serves the log. Like the distance test, it is left out when ref
    // has no pose to compare with.
    if (ok && maxAngle < DBL_MAX && refPosed) {
        const double lim = m_roughGuess * maxAngle;
        const double angle = std::abs(ref->angle(frame.get()));
        if (angle >= lim) {
            ok = false;
            KYR_LOG(1000, "Frame %d to %d angle dist %f > %f", indexOf(ref), indexOf(frame), angle * Degrees,
                    lim * Degrees);
        }
    }
    setFlag(*frame, PoseValid, ok);
    if (!ok) restoreFeatures(features);
}

// Moves the solver's verdict from Valid to PoseMark. It must run once per solve: without
// markOutlier all features end up Valid, so a second run would mark the rejected ones as used.
void Estimator::recordFeatureOutcome(FeatureList& features, bool markOutlier)
{
    for (const FeaturePtr& f : features) {
        const bool used = hasFlag(f->flags(), FeatureFlag::Valid);
        f->flags(used ? f->flags() | FeatureFlag::PoseMark : f->flags() & ~FeatureFlag::PoseMark);
        if (!markOutlier) {
            f->flags(f->flags() | FeatureFlag::Valid);
            set3DFlag(*f);
        }
    }
}

// Undoes a rejected estimate. The list was gathered from features that carried Valid, so setting
// it on all of them returns to that state and lets a further attempt use the full list.
void Estimator::restoreFeatures(FeatureList& features)
{
    for (const FeaturePtr& f : features) {
        f->flags((f->flags() & ~FeatureFlag::PoseMark) | FeatureFlag::Valid);
        set3DFlag(*f);
    }
}

} // namespace Tamv6m2p4i30t0
