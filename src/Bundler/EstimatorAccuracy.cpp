// Error measures and observation weights of the estimator.
#include "src/Bundler/Estimator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "src/Base/AttrAccess.h"
#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"
#include "src/DataStructures/Feature.h"
#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/KyrCamera.h"

namespace Tamv6m2p4i30t0 {

namespace {

constexpr double DefaultExpectedAccuracyPixels = 1.0;

} // namespace

double Estimator::trimmedRms(std::vector<double>& squared, int percent, double whenNoneKept)
{
    // Integer arithmetic rounds the share down: 10 values at 85 percent keep 8, and a single value
    // at 90 percent keeps none. A negative percent counts as 0, and one above 100 is capped on the
    // next step to the number of values.
    const std::uint64_t k = static_cast<std::uint64_t>(squared.size()) * static_cast<std::uint64_t>(std::max(percent, 0)) / 100u;
    if (k == 0) return whenNoneKept;
    const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(k, squared.size()));
    std::sort(squared.begin(), squared.end());
    double sum = 0.0;
    for (std::size_t i = 0; i < kept; ++i) sum += squared[i];
    // Each entry is a squared distance of a whole point, so the mean is per point and not per
    // coordinate.
    return std::sqrt(sum / static_cast<double>(kept));
}

// Dividing by the focal length brings pixels to the units of positionLin, so that the result can
// be compared with reprojection errors: 1 pixel at a focal length of 800 pixels is 0.00125.
// Without a camera DBL_MAX comes back, which as a limit is practically no limit.
double Estimator::expectedAccuracy(const KyrCamera* camera)
{
    if (!camera) return DBL_MAX;
    const Vek_1_1::SmartPtr<Options> options = PluginServices::opts();
    const double pixels = options ? getOptionValue<double>(*options, L"ExpectedAccuracy")
                                  : DefaultExpectedAccuracyPixels;
    return pixels / camera->focallengthPixel();
}

double Estimator::expectedAccuracy(const SequenceData* seq)
{
    return seq ? expectedAccuracy(seq->camera()) : DBL_MAX;
}

namespace {

// Left squared because trimmedRms sums squares and takes the root itself.
double squaredDistance(const Vek_1_1::SVec2d<double>& a, const Vek_1_1::SVec2d<double>& b)
{
    const double dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// Projection of a camera point into linearised image coordinates.
Vek_1_1::SVec2d<double> project(const KyrCamera* camera, const Vek_1_1::Vec3d<double>& p)
{
    if (camera) return camera->to(p);
    // Without a camera the plain pinhole division is used, (0.2, 0.1, 2) giving (0.1, 0.05). A
    // depth near zero yields the origin instead of a division by zero.
    if (std::abs(p.z) < DBL_EPSILON) return {0.0, 0.0};
    return {p.x / p.z, p.y / p.z};
}

} // namespace

double Estimator::reprojectionError(const SequenceData* seq, const FeatureList& features, const FramePtr& frame,
                                    int percent) const
{
    // The pose is needed to bring target positions into the camera's coordinates, so an unposed
    // frame has no error to measure.
    if (!seq || !frame || !hasFlag(frame->flags(), PoseValid) || features.empty()) return DBL_MAX;
    std::vector<double> squared;
    // A feature can add two residuals: its target seen through the frame's pose, and its own 3-D
    // point. The latter is already in camera coordinates, so that residual does not change with
    // the pose.
    squared.reserve(2 * features.size());
    for (const FeaturePtr& f : features) {
        const std::uint32_t flags = f->flags();
        if (!hasFlag(flags, FeatureFlag::Valid | FeatureFlag::Has3D)) continue;
        const Target* t = seq->target(f->target());
        if (!t || !hasFlag(t->flags(), TargetFlag::Valid)) continue;
        if (hasFlag(flags, FeatureFlag::Valid))
            squared.push_back(squaredDistance(f->positionLin(), project(seq->camera(), frame->to(t->position()))));
        if (hasFlag(flags, FeatureFlag::Has3D))
            squared.push_back(squaredDistance(f->positionLin(), project(seq->camera(), f->position3D())));
    }
    return trimmedRms(squared, percent, DBL_MAX);
}

double Estimator::reprojectionError(const SequenceData* seq, const FeatureList& features, const Vec3& point,
                                    int percent) const
{
    if (!seq || features.empty()) return DBL_MAX;
    std::vector<double> squared;
    squared.reserve(2 * features.size());
    for (const FeaturePtr& f : features) {
        const std::uint32_t flags = f->flags();
        const Frame* frame = seq->frames().get(f->frame());
        // The point has to be moved into each feature's own frame, so observations from unposed
        // frames are left out. If that leaves nothing, trimmedRms returns DBL_MAX.
        if (!frame || !hasFlag(frame->flags(), PoseValid)) continue;
        if (hasFlag(flags, FeatureFlag::Valid))
            squared.push_back(squaredDistance(f->positionLin(), project(seq->camera(), frame->to(point))));
        if (hasFlag(flags, FeatureFlag::Has3D))
            squared.push_back(squaredDistance(f->positionLin(), project(seq->camera(), f->position3D())));
    }
    return trimmedRms(squared, percent, DBL_MAX);
}

double Estimator::reprojectionError(const SequenceData* seq, const FramePtr& frame) const
{
    if (!seq || !frame || !hasFlag(frame->flags(), PoseValid)) return DBL_MAX;
    // With a minimum age of 0 the age test holds back no target of age 0 or more. The 90 percent
    // share keeps 18 of 20 residuals and drops the two largest.
    return reprojectionError(seq, validFeaturesOf(seq, frame, 0), frame, 90);
}

double Estimator::reprojectionError(const SequenceData* seq, const TargetPtr& target) const
{
    if (!seq || !target || !hasFlag(target->flags(), TargetFlag::Valid)) return DBL_MAX;
    const FeatureList features =
        seq->features().featuresOf(target, [](Feature* f) { return hasFlag(f->flags(), FeatureFlag::Valid); });
    // A target with one residual yields DBL_MAX here, since 90 percent of one rounds down to none.
    return reprojectionError(seq, features, target->position(), 90);
}

double Estimator::deviation(const SequenceData* seq, const TargetPtr& target, int percent)
{
    if (!seq || !target || !hasFlag(target->flags(), TargetFlag::Valid)) return DBL_MAX;
    const FeatureList features =
        seq->features().featuresOf(target, [](Feature* f) { return hasFlag(f->flags(), FeatureFlag::Has3D); });
    if (features.empty()) return DBL_MAX;
    std::vector<double> squared;
    for (const FeaturePtr& f : features) {
        const Frame* frame = seq->frames().get(f->frame());
        if (!frame || !hasFlag(frame->flags(), PoseValid)) continue;
        // Both points are in camera coordinates, so the result is a distance in space and not an
        // image error.
        const Vec3 d = f->position3D() - frame->to(target->position());
        squared.push_back(d.dot(d));
    }
    if (squared.empty()) return DBL_MAX;
    // Here an empty share means 0.0, unlike in reprojectionError: one measured feature at 90
    // percent reports no deviation, while having no measurement at all reports DBL_MAX above.
    return trimmedRms(squared, percent, 0.0);
}

double Estimator::featureWeight(const Feature* feature)
{
    if (!feature) return 1.0;
    const std::uint32_t f = feature->flags();
    // Tested before the marker flags, so a feature that carries both kinds weighs 5 and not 10.
    if (f & FeatureFlag::LoopMatch) return 5.0;
    if (f & (FeatureFlag::GivenMarker | FeatureFlag::RingMarker3D)) return 10.0;
    return 1.0;
}

// The weight falls with the distance from the camera and with the distance from the image centre.
// At distance 2 and r = 0.25 it is 1 / (2 * 1.25) = 0.4. The lower bound on z prevents a division
// by zero, and the clamp keeps far points at 0.1 and near ones at 1. A null feature counts as
// lying at the image centre.
double Estimator::featureWeight(const Feature* feature, const Vek_1_1::Vec3d<double>& P)
{
    const double r = feature ? std::hypot(feature->positionLin().x, feature->positionLin().y) : 0.0;
    // This is the length of the vector and not its z coordinate, so it cannot be negative.
    const double z = P.length();
    const double w = 1.0 / (std::max(z, 0.1) * (std::min(r, 4.0) + 1.0));
    return std::clamp(w, 0.1, 1.0);
}

} // namespace Tamv6m2p4i30t0
