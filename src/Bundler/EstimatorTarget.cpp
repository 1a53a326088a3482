// Target position estimation: the method cascade and the quality test.
#include "src/Bundler/Estimator.h"

#include <cfloat>

#include "src/Bundler/LocalBundler.h"
#include "src/Bundler/TargetPosition.h"
#include "src/DataStructures/FrameFlag.h"

namespace Tamv6m2p4i30t0 {

namespace {

// Passed to every reprojectionError call in this file, so the accuracies that are stored and those
// that are tested are measured the same way.
constexpr int QualityPercent = 90;
// From this age on, a short baseline no longer holds back an estimate in target().
constexpr int OldTargetAge = 100;

// The features as seen from their frames; a feature whose frame is missing
// or not posed is kept with validFrame false.
TargetObservations observationsOf(const SequenceData& seq, const Estimator::FeatureList& features)
{
    // Entry i belongs to features[i]. targetRobust uses outlier indexes on both lists, so a
    // feature without a usable frame keeps its place instead of being dropped.
    TargetObservations obs(features.size());
    for (std::size_t i = 0; i < features.size(); ++i) {
        const Feature& f = *features[i];
        TargetObservation& o = obs[i];
        const Frame* frame = seq.frames().get(f.frame());
        o.validFrame = frame && hasFlag(frame->flags(), PoseValid);
        if (o.validFrame) {
            o.R = frameRotation(*frame);
            o.t = framePosition(*frame);
        }
        o.uv = {f.positionLin().x, f.positionLin().y};
        o.image = hasFlag(f.flags(), FeatureFlag::Valid);
        o.has3D = hasFlag(f.flags(), FeatureFlag::Has3D);
        o.point3D = {f.position3D().x, f.position3D().y, f.position3D().z};
        o.weight = Estimator::featureWeight(&f);
        o.weight3D = Estimator::featureWeight(&f, f.position3D());
    }
    return obs;
}

Eigen::Vector3d toEigen(const Estimator::Vec3& v) { return {v.x, v.y, v.z}; }
Estimator::Vec3 fromEigen(const Eigen::Vector3d& v) { return {v.x(), v.y(), v.z()}; }

// Filter for featuresOf: a feature counts only with its Valid flag, so one that has Has3D alone is
// left out.
bool usedFeature(Feature* f) { return hasFlag(f->flags(), FeatureFlag::Valid); }

} // namespace

bool Estimator::passes(const SequenceData* seq, const TargetObservations& obs, const Vec3& position,
                       double accuracy) const
{
    const Eigen::Vector3d X = toEigen(position);
    // m_roughGuess scales this limit and the accuracy limit below. With a maximal distance of 50
    // and a rough guess of 2 the limit is 100, or 1000 when the sequence lacks flag 0x2.
    double distanceLimit = m_maximalTargetDistance * m_roughGuess;
    if (!hasFlag(seq->flags(), 0x2)) distanceLimit *= 10.0;
    // All comparisons are strict, so an accuracy equal to its limit fails, and so does NaN.
    return accuracy < m_roughGuess * expectedAccuracy(seq) && targetDistance(obs, X) < distanceLimit &&
           targetInFront(obs, X);
}

// Returns 27 for missing input, 0 for a pass and 1 for a fail. It works on a bare position and
// stores nothing, unlike the overload that takes a target.
int Estimator::targetAccuracy(const SequenceData* seq, const FeatureList& features, const Vec3& position) const
{
    if (!seq || features.empty()) return 27;
    const double accuracy = reprojectionError(seq, features, position, QualityPercent);
    return passes(seq, observationsOf(*seq, features), position, accuracy) ? 0 : 1;
}

int Estimator::targetAccuracy(const SequenceData* seq, const FeatureList& features, const TargetPtr& target) const
{
    if (!seq || !target || features.empty()) return 27;
    const double accuracy = reprojectionError(seq, features, target->position(), QualityPercent);
    if (!passes(seq, observationsOf(*seq, features), target->position(), accuracy)) return 1;
    // Stored only after a pass, so a failed test leaves the target's earlier accuracy in place.
    target->accuracy(accuracy);
    return 0;
}

int Estimator::targetAccuracy(const SequenceData* seq, const TargetPtr& target) const
{
    if (!seq || !target) return 27;
    return targetAccuracy(seq, seq->features().featuresOf(target, usedFeature), target);
}

int Estimator::target(const SequenceData* seq, const TargetPtr& target) const
{
    if (!seq || !target) return 27;
    if (hasFlag(target->flags(), TargetFlag::GivenMarker)) return 0;
    return this->target(seq, seq->features().featuresOf(target, usedFeature), target);
}

int Estimator::target(const SequenceData* seq, const FeatureList& features, const TargetPtr& target) const
{
    if (!seq || !target || features.empty()) return 27;
    const int age = seq->age(target.get());
    // A result of 0 does not prove that a new position was written: given markers and targets
    // younger than 2 return here unchanged.
    if (hasFlag(target->flags(), TargetFlag::GivenMarker) || age < 2) return 0;
    // The features' frames are looked up once for all steps (the robust
    // step keeps the observations in step with the flags it clears), and
    // again after the bundler.
    TargetObservations obs = observationsOf(*seq, features);
    // A threshold of DBL_EPSILON or less turns the baseline test off. Otherwise a short baseline
    // ends the call with 0 at age 99, while at age 100 the estimate goes ahead.
    if (m_minimalBaselineForTargets > DBL_EPSILON && targetBaseline(obs) < m_minimalBaselineForTargets &&
        age < OldTargetAge)
        return 0;

    Vec3 position(0.0, 0.0, 0.0);
    // Starting at 1 lets the first enabled step run, and makes an algorithm value below 1 return
    // failure.
    int r = 1;
    // The setting names the highest step to try, and each lower one runs only if those before it
    // failed. A value of 5 skips the bundler and tries refineTargetLM, then targetRobust, then
    // targetLSQ.
    if (m_targetPosAlgorithm >= 8) {
        r = targetBundler(seq, features, obs, target);
        // Read even after a failure: the target then holds its earlier position again, which
        // becomes the starting value for the next step.
        position = target->position();
        obs = observationsOf(*seq, features);
    }
    if (m_targetPosAlgorithm >= 4 && r != 0) r = refineTargetLM(obs, position);
    if (m_targetPosAlgorithm >= 2 && r != 0) r = targetRobust(features, obs, position);
    if (m_targetPosAlgorithm >= 1 && r != 0) r = targetLSQ(obs, position);
    if (r != 0) return r;

    const double accuracy = reprojectionError(seq, features, position, QualityPercent);
    // Stored before the test, so a rejected result still updates the accuracy. m_skipChecks
    // accepts the position whatever the test says.
    target->accuracy(accuracy);
    if (!passes(seq, obs, position, accuracy) && !m_skipChecks) return 1;
    target->position(position);
    target->flags(target->flags() | TargetFlag::Valid);
    return 0;
}

int Estimator::targetLSQ(const TargetObservations& obs, Vec3& position)
{
    // Works on a copy, so a failed solve leaves the caller's position as it was.
    Eigen::Vector3d X = toEigen(position);
    const int r = Tamv6m2p4i30t0::targetLSQ(obs, X);
    if (r == 0) position = fromEigen(X);
    return r;
}

int Estimator::targetRobust(const FeatureList& features, TargetObservations& obs, Vec3& position) const
{
    Eigen::Vector3d X = toEigen(position);
    RobustTargetOutliers outliers;
    // Without m_markOutlier no lists are requested, both stay empty and the loops below change no
    // flags.
    const int r = Tamv6m2p4i30t0::targetRobust(obs, X, m_markOutlier ? &outliers : nullptr);
    if (r != 0) return r;
    position = fromEigen(X);
    // Image and 3D outliers are cleared separately, so a feature can lose one use and keep the
    // other. Index 3 clears features[3] and obs[3] together, which lets the later quality test see
    // the same selection.
    for (const int i : outliers.image) {
        Feature& f = *features[static_cast<std::size_t>(i)];
        f.flags(f.flags() & ~FeatureFlag::Valid);
        obs[static_cast<std::size_t>(i)].image = false;
    }
    for (const int i : outliers.point3D) {
        Feature& f = *features[static_cast<std::size_t>(i)];
        f.flags(f.flags() & ~FeatureFlag::Has3D);
        obs[static_cast<std::size_t>(i)].has3D = false;
    }
    return 0;
}

int Estimator::refineTargetLM(const TargetObservations& obs, Vec3& position)
{
    Eigen::Vector3d X = toEigen(position);
    const int r = Tamv6m2p4i30t0::refineTargetLM(obs, X);
    if (r == 0) position = fromEigen(X);
    return r;
}

int Estimator::targetBundler(const SequenceData* seq, const FeatureList& features, const TargetObservations& obs,
                             const TargetPtr& target) const
{
    if (!seq || !target) return 27;
    Vec3 start;
    if (targetLSQ(obs, start) != 0) return 1;
    // Saved before the linear start overwrites them, since the adjustment works on the target
    // itself and a failure must put both back.
    const Vec3 before = target->position();
    const std::uint32_t flagsBefore = target->flags();
    target->position(start);
    target->flags(target->flags() | TargetFlag::Valid);

    LocalBundler bundler;
    bundler.robustAdjustments(true);
    // target() measures and stores the accuracy itself once a step has succeeded.
    bundler.updateTargetAccuracy(false);
    bundler.robustCutoff(3.5);
    bundler.expectedAccuracy(expectedAccuracy(seq));
    bundler.maxIterations(50);
    bundler.usedDataMode(3);
    // bundle() runs only after a successful setup; any setup failure is reported as MissingInput,
    // whatever code setup gave.
    const ResultCode r =
        bundler.setup(seq, target, features) == ResultCode::Ok ? bundler.bundle() : ResultCode::MissingInput;
    if (r != ResultCode::Ok) {
        // A failed adjustment does not leave the linear start behind as a valid position.
        target->position(before);
        target->flags(flagsBefore);
    }
    return resultNumber(r);
}

} // namespace Tamv6m2p4i30t0
