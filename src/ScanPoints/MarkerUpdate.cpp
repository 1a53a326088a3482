/*
 * Records marker detections as targets and features of the sequence, then judges the targets from
 * those features. Recording has to come first, since both the deviation and the observation count
 * are taken from what it stored. removeUnreliableMarker and updateMarkerObject apply the same
 * tests in opposite senses: with the same limit, a target that fails loses its Marker in the one
 * and is skipped by the other.
 */
#include "src/ScanPoints/MarkerUpdate.h"

#include "src/Base/AttrAccess.h"
#include "src/Bundler/Estimator.h"
#include "src/DataStructures/Feature.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/Marker.h"
#include "src/DataStructures/Videogrammetry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

// Shared by the removal, the update and the stored accuracy; with different values a target could
// pass one judgement and fail the other.
constexpr int kDeviationPercent = 90;

Vek_1_1::Vec3d<double> vec(const cv::Vec3d& v) { return {v[0], v[1], v[2]}; }

// Deviation bounds of D and E: above the limit, or above half of it when seen fewer than 10 times.
bool exceeds(double deviation, double limit, std::size_t observations)
{
    // With a limit of 0.004, a deviation of 0.003 passes with 10 observations but fails with 9,
    // where the bound is 0.002.
    return deviation > limit || (deviation > 0.5 * limit && observations < static_cast<std::size_t>(kWellObservedMarker));
}

// The target as seen in the frame, in image pixels of the colour camera.
std::optional<cv::Point2d> projected(const CameraSensor* sensor, const Frame& frame, const Target& target)
{
    if (!sensor)
        return std::nullopt;
    // Target positions are in sequence coordinates, while the sensor projects from the frame's, so
    // the pose is undone first.
    const Vek_1_1::Vec3d<double> p = frame.to(target.position());
    std::vector<cv::Point2d> image;
    sensor->projectPoints(std::vector<cv::Point3d>{cv::Point3d(p.x, p.y, p.z)}, image, true, false);
    if (image.empty())
        return std::nullopt;
    return image.front();
}

} // namespace

void addMarkerObservations(Sequence* sequence, const SmartPtr<Frame>& frame, const std::vector<MarkerFeature>& markers)
{
    if (!sequence || !frame)
        return;
    for (const MarkerFeature& m : markers) {
        // The id depends on the code alone, so sightings of one marker in different frames meet in
        // the same target.
        const Uuid id = markerUuid(m.code);
        SmartPtr<Target> target(sequence->target(id));
        if (!target) {
            target = SmartPtr<Target>(new Target());
            target->init(CreateType::Default, nullptr);
            target->id(id);
            if (m.known) {
                target->position(vec(m.position3D));
                target->flags(TargetFlag::GivenMarker | TargetFlag::Valid);
            } else {
                // Starts without Valid and without a position; updateMarkerObject passes over the
                // target until that flag is set.
                target->flags(TargetFlag::RingMarker);
            }
            sequence->add(target);
        }
        // A frame holds one feature per target: when the code is detected again in this frame, the
        // later detection overwrites the positions of the earlier one.
        SmartPtr<Feature> feature(sequence->featureOf(frame, target));
        if (!feature) {
            feature = SmartPtr<Feature>(new Feature());
            feature->init(CreateType::Default, nullptr);
            sequence->add(feature, frame, target);
        }
        feature->position({m.imagePosition.x, m.imagePosition.y});
        feature->positionLin({m.normalisedPosition.x, m.normalisedPosition.y});
        std::uint32_t flags = feature->flags();
        if (!m.known) {
            feature->position3D(vec(m.position3D));
            flags |= FeatureFlag::RingMarker3D;
            // The flag is also cleared, not just set, because the feature may be left from an
            // earlier pass that did have depth. A detection without depth keeps the position zero
            // and so fails this test.
            flags = m.position3D[2] > DBL_EPSILON ? flags | FeatureFlag::Has3D : flags & ~FeatureFlag::Has3D;
        } else {
            // A known marker's position is in sequence coordinates, so it is not stored as the
            // feature's 3-D position, which updateMarkerObject transforms from frame coordinates.
            flags |= FeatureFlag::GivenMarker;
        }
        feature->flags(flags | FeatureFlag::Valid);
    }
}

SmartPtr<Marker> markerObject(Sequence* sequence, const Target& target, bool create)
{
    if (!sequence)
        return {};
    const SmartPtr<Markers> folder =
        Videogrammetry::getFolder<Markers>(SmartPtr<Object>(sequence), String(L"Marker"), create);
    if (!folder)
        return {};
    return Videogrammetry::getFolder<Marker>(SmartPtr<Object>(folder), markerDisplayName(target.id()), create);
}

bool removeUnreliableMarker(Sequence* sequence, const SmartPtr<Target>& target, double limit)
{
    if (!sequence || !target)
        return false;
    const SmartPtr<Marker> marker = markerObject(sequence, *target, false);
    // A target that never got a Marker is kept, however poor its deviation.
    if (!marker)
        return false;
    const std::size_t n = sequence->featuresOf(target).size();
    const SequenceData data = sequenceData(*sequence);
    const double deviation = Estimator::deviation(&data, target, kDeviationPercent);
    // Either reason suffices for removal: a target with 4 observations goes even when its
    // deviation is 0.
    if (!exceeds(deviation, limit, n) && n >= static_cast<std::size_t>(kMinMarkerObservations))
        return false;
    AllocMain lock(KyrAttr::currentContext());
    if (Object* folder = marker->getParent())
        folder->rmChild(marker.get(), ChildFlag::KeepObject);
    sequence->remove(target);
    return true;
}

void updateMarkerObject(Sequence* sequence, const SmartPtr<Target>& target, double limit, bool fixedNames)
{
    // Targets taken from the reference object are left out, as their position was given and not
    // estimated here.
    if (!sequence || !target || !(target->flags() & TargetFlag::Valid) || (target->flags() & TargetFlag::GivenMarker))
        return;
    const std::vector<Sequence::FeaturePtr> features = sequence->featuresOf(target);
    if (features.size() < static_cast<std::size_t>(kMinMarkerObservations))
        return;
    const SequenceData data = sequenceData(*sequence);
    const double deviation = Estimator::deviation(&data, target, kDeviationPercent);
    if (exceeds(deviation, limit, features.size()))
        return;

    const Sequence::SensorPtr sensorHolder = sequence->cameraSensor();
    const CameraSensor* sensor = sensorHolder ? sensorHolder->sensor().get() : nullptr;
    const Frames* frames = sequence->frames();
    std::vector<double> dx, dy, dz, ix, iy;
    for (const Sequence::FeaturePtr& f : features) {
        const Frame* frame = frames ? frames->get(f->frame()) : nullptr;
        if (!frame)
            continue;
        // The two error lists fill independently: an observation without depth still adds to the
        // image error, so their lengths can differ.
        if (f->flags() & FeatureFlag::Has3D) {
            // The observation is brought into sequence coordinates before subtracting, so that
            // differences from frames with different poses can be pooled.
            const Vek_1_1::Vec3d<double> d = frame->from(f->position3D()) - target->position();
            dx.push_back(d.x);
            dy.push_back(d.y);
            dz.push_back(d.z);
        }
        if (f->flags() & FeatureFlag::Valid)
            if (const std::optional<cv::Point2d> p = projected(sensor, *frame, *target)) {
                ix.push_back(f->position().x - p->x);
                iy.push_back(f->position().y - p->y);
            }
    }
    // An empty list yields 0, so an error of 0 can also mean that no observation contributed.
    const Vek_1_1::Vec3d<double> error3D(trimmedRms(cv::Mat(dx)), trimmedRms(cv::Mat(dy)), trimmedRms(cv::Mat(dz)));
    const Vek_1_1::SVec2d<double> error2D(trimmedRms(cv::Mat(ix)), trimmedRms(cv::Mat(iy)));

    // Creation waits until all tests have passed, so a rejected target leaves no new Marker
    // behind.
    const SmartPtr<Marker> marker = markerObject(sequence, *target, true);
    if (!marker)
        return;
    AllocMain lock(KyrAttr::currentContext());
    marker->accuracy(Estimator::deviation(&data, target, kDeviationPercent));
    marker->target(target->id());
    marker->measurements(static_cast<std::uint32_t>(features.size()));
    marker->error2D(error2D);
    marker->error3D(error3D);
    marker->position(target->position());
    Object::setAutomaticName(marker.get(), !fixedNames);
}

double trimmedRms(const cv::Mat& values)
{
    if (values.empty() || values.cols != 1 || values.channels() != 1)
        return 0.0;
    cv::Mat column;
    values.convertTo(column, CV_64F);
    // Squaring before sorting ranks the values by magnitude, so large negative outliers are
    // dropped as readily as positive ones.
    std::vector<double> squares(column.begin<double>(), column.end<double>());
    for (double& v : squares)
        v *= v;
    std::size_t kept = squares.size();
    if (kept >= 10) {
        std::sort(squares.begin(), squares.end());
        // Integer division sets the number dropped: 10 values lose 1, 25 lose 2, and 9 or fewer
        // lose none.
        kept -= kept / 10;
    }
    double sum = 0.0;
    for (std::size_t i = 0; i < kept; ++i)
        sum += squares[i];
    return std::sqrt(sum / static_cast<double>(kept));
}

std::optional<double> automaticMarkerLimit(std::vector<double> deviations)
{
    if (deviations.size() < 2)
        return std::nullopt;
    std::sort(deviations.begin(), deviations.end());
    // For an even count this takes the upper of the two middle values: 0.001, 0.002, 0.003 and
    // 0.004 give index 2 and a limit of 0.006.
    return 2.0 * deviations[deviations.size() / 2];
}

} // namespace Tamv6m2p4i30t0
