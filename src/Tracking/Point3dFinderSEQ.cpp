// Depth points, linearised positions and the target update of a tracked frame.
#include "src/Tracking/Point3dFinderSEQ.h"

#include "src/Base/ParallelLoop.h"
#include "src/Base/VgLogging.h"
#include "src/Bundler/Estimator.h"
#include "src/DataStructures/Feature.h"
#include "src/DataStructures/Features.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/Target.h"
#include "src/Tracking/GuardedCall.h"
#include "src/Tracking/TrackingOptions.h"

#include "KyrData/ColorData.h"
#include "KyrData/DepthData.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

namespace Kyr::Tools::Point3dFinderSEQ {

using namespace Tamv6m2p4i30t0;
namespace Opt = TrackingOptions;

namespace {

constexpr double kTargetBaseline = 0.1;
constexpr double kMaxTargetDistance = 8.0;
// Serves two purposes: vectors this short have no direction in angleBetween, and points with a
// depth this small are not projected in depthSight.
constexpr double kShortVector = 1e-5;

bool tracked(Feature* f) { return (f->flags() & FeatureFlag::Valid) != 0; }

// The pointer is borrowed, so the sequence must keep its sensor while the caller uses it. Null
// means that no sensor is set, and callers then leave without doing anything.
const CameraSensor* sensorOf(const Sequence& sequence)
{
    const Sequence::SensorPtr s = sequence.cameraSensor();
    return s && s->sensor() ? s->sensor().get() : nullptr;
}

// A camera point in the sensor's own world frame (the frame the sensor's
// depth-dependent correction takes).
cv::Point3d sensorWorld(const CameraSensor& sensor, const Vek_1_1::Vec3d<double>& p)
{
    const cv::Vec3d c(p.x, p.y, p.z);
    // Inverts c = R * w + t; the transpose serves as the inverse because R is a rotation.
    const cv::Vec3d w = sensor.rotation().t() * (c - sensor.translation());
    return {w[0], w[1], w[2]};
}

void storeLinearised(const std::vector<Feature*>& features, const std::vector<cv::Point2d>& out)
{
    // The two lists match by index. If the output is shorter, the remaining features keep the
    // position they had.
    for (std::size_t i = 0; i < features.size() && i < out.size(); ++i) features[i]->positionLin({out[i].x, out[i].y});
}

} // namespace

double angleBetween(const double a[3], const double b[3])
{
    const double na = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    const double nb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
    // A vector without a direction counts as angle 0, so in checkTargetsAgainstDepth only the
    // distance can then reject the target.
    if (na <= kShortVector || nb <= kShortVector) return 0.0;
    const double c = (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (na * nb);
    // Rounding can push the cosine of parallel vectors just past 1, where acos would return NaN.
    return std::acos(std::clamp(c, -1.0, 1.0));
}

int local3DFilter(const SequencePtr& sequence, const FramePtr& frame)
{
    if (!sequence || !frame || !frame->depthData() || !sequence->features()) return 0;
    const KyrData::DepthData& depth = *frame->depthData();
    FeatureList hits;
    std::vector<std::pair<int, double>> ranked;
    for (const auto& f : sequence->features()->featuresOf(frame, tracked)) {
        // Features that already have a depth point keep it and take no part in the ranking.
        if (f->flags() & FeatureFlag::Has3D) continue;
        cv::Vec3d normal, reference;
        const cv::Vec3d P = depth.depthVal(cv::Point2d(f->position().x, f->position().y), &normal, &reference);
        // Written as a negation so that a NaN depth is skipped along with zero and negative ones.
        if (!(P[2] >= DBL_EPSILON)) continue;
        const cv::Vec3f Q(reference);
        const cv::Vec3d d = cv::Vec3d(Q) - P;
        f->position3D({P[0], P[1], P[2]});
        // Pairs the index in hits with the squared distance between the depth point and its
        // reference. Squares rank like the distances themselves and save the root, and sorting
        // these pairs leaves hits in its order.
        ranked.emplace_back(static_cast<int>(hits.size()), d.dot(d));
        hits.push_back(f);
    }
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    const int count = static_cast<int>(hits.size());
    const double share = Opt::nonNegative(
        L"Local3DFilter", Opt::named<double>(Opt::current(), L"Local3DFilter"), kDefaultLocal3DFilter);
    // The cast rounds down, so a share of 0.25 of 10 hits gives 2; the minimum keeps a share above
    // 1 from passing the number of hits.
    int n = std::min(count, static_cast<int>(share * count));
    // Until the sequence has Started3D set, the share is ignored and every hit keeps its depth.
    if (!(sequence->flags() & Sequence::Started3D)) n = count;
    for (int r = 0; r < count; ++r) {
        Feature& f = *hits[static_cast<std::size_t>(ranked[static_cast<std::size_t>(r)].first)];
        if (r <= n) {
            f.flags(f.flags() | FeatureFlag::Has3D);
        } else {
            f.flags(f.flags() & ~FeatureFlag::Has3D);
            // The point was stored before the ranking, so a rejected feature has to give it up
            // again.
            f.position3D({0.0, 0.0, 0.0});
        }
    }
    // Must follow the loop above, because linearizeFeatures reads Has3D to choose the correction.
    // Rejected hits are linearised as well, without depth.
    return linearizeFeatures(sequence, hits);
}

int linearizeFeatures(const SequencePtr& sequence, const FeatureList& features)
{
    if (!sequence || features.empty()) return 0;
    const CameraSensor* sensor = sensorOf(*sequence);
    if (!sensor) return 0;
    // Features are split by Has3D because only those with a depth point can use the
    // depth-dependent correction. Each input list is filled in step with its feature list, so
    // results go back by index.
    std::vector<Feature*> plain, withDepth;
    std::vector<cv::Point2f> plainIn;
    std::vector<cv::Point2d> depthIn;
    std::vector<cv::Point3d> depths;
    for (const auto& f : features) {
        const cv::Point2f p(static_cast<float>(f->position().x), static_cast<float>(f->position().y));
        if (f->flags() & FeatureFlag::Has3D) {
            withDepth.push_back(f.get());
            depthIn.emplace_back(p.x, p.y);
            // position3D is in camera coordinates, while the correction takes points in the
            // sensor's world frame.
            depths.push_back(sensorWorld(*sensor, f->position3D()));
        } else {
            plain.push_back(f.get());
            plainIn.push_back(p);
        }
    }
    // One guarded call covers both groups, plain features first, so an exception there also skips
    // the features with depth.
    guardedCall("Linearisation", [&] {
        if (!plain.empty()) {
            std::vector<cv::Point2f> out;
            sensor->undistortPoints(plainIn, out);
            for (std::size_t i = 0; i < plain.size() && i < out.size(); ++i) plain[i]->positionLin({out[i].x, out[i].y});
        }
        if (!withDepth.empty()) {
            std::vector<cv::Point2d> out;
            sensor->undistortPoints(depthIn, out, depths);
            storeLinearised(withDepth, out);
        }
    });
    return 0;
}

int linearizeFrame(const SequencePtr& sequence, const FramePtr& frame)
{
    if (!sequence || !frame) return 0;
    return linearizeFeatures(sequence, sequence->featuresOf(frame));
}

// Takes the depth from the triangulated target instead of the depth image, so the frame's pose and
// the targets must be up to date. Features without a valid target keep their present linearised
// position.
int linearizeWithTargets(const SequencePtr& sequence, const FramePtr& frame)
{
    if (!sequence || !frame) return 0;
    const CameraSensor* sensor = sensorOf(*sequence);
    if (!sensor) return 0;
    std::vector<Feature*> features;
    std::vector<cv::Point2d> in;
    std::vector<cv::Point3d> depths;
    for (const auto& f : sequence->featuresOf(frame)) {
        const Target* t = sequence->target(f->target());
        if (!t || !(t->flags() & TargetFlag::Valid)) continue;
        features.push_back(f.get());
        in.emplace_back(f->position().x, f->position().y);
        depths.push_back(sensorWorld(*sensor, frame->to(t->position())));
    }
    if (features.empty()) return 0;
    guardedCall("Linearisation", [&] {
        std::vector<cv::Point2d> out;
        sensor->undistortPoints(in, out, depths);
        storeLinearised(features, out);
    });
    return 0;
}

int work(const SequencePtr& sequence, const FramePtr& frame, bool referenceIsFinder, int minTargets)
{
    if (!sequence || !frame || !(frame->flags() & PoseValid)) return 0;
    const auto targets = sequence->targetsOf(frame);
    const int index = static_cast<int>(frame->index());
    // Checked before the estimation, as too few targets to begin with cannot yield enough valid
    // ones. The result 1 means failure; 0 also covers a frame without a valid pose, where nothing
    // is done.
    if (static_cast<int>(targets.size()) < minTargets) {
        KYR_LOG(5, L"Target estimation for frame %d failed. Got %d feas only.", index, static_cast<int>(targets.size()));
        return 1;
    }
    // The workers below receive a pointer to this, so it has to live until the loop has ended.
    const SequenceData data = sequenceData(*sequence);
    const double baseline = referenceIsFinder ? 0.0 : kTargetBaseline;
    guardedCall("Target estimation", [&] {
        forEachIndex(
            targets.size(),
            [&](std::size_t i) {
                // Each index builds its own estimator, so iterations share no estimator settings
                // or state, only the sequence data.
                Estimator estimator;
                estimator.targetPosAlgorithm(2);
                estimator.markOutlier(true);
                estimator.minimalBaselineForTargets(baseline);
                estimator.maximalTargetDistance(kMaxTargetDistance);
                estimator.target(&data, targets[i]);
            },
            1);
    });
    // Counted from the flags after the loop: having enough targets is not sufficient, as
    // minTargets of them must be valid once estimated.
    const int valid = static_cast<int>(std::count_if(targets.begin(), targets.end(), [](const auto& t) {
        return (t->flags() & TargetFlag::Valid) != 0;
    }));
    if (valid < minTargets) {
        KYR_LOG(5, L"Target estimation for frame %d failed. Got %d targets from %d feas only.", index, valid,
                static_cast<int>(targets.size()));
        return 1;
    }
    return 0;
}

int checkTargetsAgainstDepth(const SequencePtr& sequence, const FramePtr& frame)
{
    if (!sequence || !frame || !(frame->flags() & PoseValid)) return 0;
    for (const auto& f : sequence->featuresOf(frame)) {
        if (!(f->flags() & FeatureFlag::Has3D)) continue;
        Target* t = sequence->target(f->target());
        if (!t || !(t->flags() & TargetFlag::Valid)) continue;
        // Both points are in the frame's camera coordinates: the target is brought there by the
        // pose, and the depth point is stored that way.
        const Vek_1_1::Vec3d<double> T = frame->to(t->position()), D = f->position3D();
        const double a[3] = {D.x, D.y, D.z}, b[3] = {T.x, T.y, T.z};
        const double degrees = angleBetween(a, b) * 180.0 / std::numbers::pi;
        const double dx = D.x - T.x, dy = D.y - T.y, dz = D.z - T.z;
        // Either limit is enough to remove the target, as each sees what the other may miss. For a
        // depth point (0, 0, 2) and a target (0, 0, 3) the angle is 0 but the distance is 1; far
        // from the camera, a small angle can hide a large sideways offset.
        if (std::abs(degrees) > kMaxDepthAngleDeg || std::sqrt(dx * dx + dy * dy + dz * dz) > kMaxDepthDistance)
            sequence->remove(Sequence::TargetPtr(t));
    }
    return 0;
}

namespace {

// The targets in `frame`'s camera (by its pose), and for each the point of
// its depth data where it projects inside the image (z 0 where there is none).
struct DepthSight {
    // Both lists hold one entry per target in the order given, so one index serves them and the
    // target list alike.
    std::vector<cv::Point3d> inCamera;
    std::vector<cv::Vec3d> onSurface;
};

// Reads the frame's depth data without a check, so the caller must make sure that it exists;
// depthAgreement does so for both frames.
DepthSight depthSight(const CameraSensor& sensor, const Frame& frame, const std::vector<const Target*>& targets)
{
    DepthSight sight;
    sight.inCamera.reserve(targets.size());
    for (const Target* t : targets) {
        const Vek_1_1::Vec3d<double> T = frame.to(t->position());
        sight.inCamera.emplace_back(T.x, T.y, T.z);
    }
    sight.onSurface.assign(targets.size(), cv::Vec3d(0, 0, 0));
    std::vector<cv::Point3d> ahead;
    std::vector<std::size_t> index;
    // A point behind the camera could still project into the image, so only those in front are
    // passed on. index leads back to the target: with depths 2, -1 and 3 it holds 0 and 2, and the
    // second pixel belongs to the third target.
    for (std::size_t i = 0; i < sight.inCamera.size(); ++i)
        if (sight.inCamera[i].z > kShortVector) {
            ahead.push_back(sight.inCamera[i]);
            index.push_back(i);
        }
    std::vector<cv::Point2d> pixels;
    // If this yields no pixels, the loop below does not run and each target counts as having no
    // surface point.
    guardedCall("Projection", [&] {
        if (!ahead.empty()) sensor.projectPoints(ahead, pixels, true, true);
    });
    const cv::Mat& image = frame.colorData() ? frame.colorData()->colorImg() : cv::Mat();
    // The colour image sets the bounds when there is one; otherwise the sensor's image size does.
    const cv::Size size = image.empty() ? sensor.imageSize() : image.size();
    const KyrData::DepthData& depth = *frame.depthData();
    for (std::size_t k = 0; k < pixels.size() && k < index.size(); ++k) {
        const cv::Point2d& q = pixels[k];
        // The negated test also drops NaN pixels. The upper bounds are exclusive: at width 640,
        // 639.9 is inside and 640 is not.
        if (!(q.x >= 0.0 && q.y >= 0.0 && q.x < size.width && q.y < size.height)) continue;
        cv::Vec3d normal, nearest;
        const cv::Vec3d P = depth.depthVal(q, &normal, &nearest);
        if (P[2] >= DBL_EPSILON) sight.onSurface[index[k]] = P;
    }
    return sight;
}

bool onItsSurface(const DepthSight& sight, std::size_t i, double tolerance)
{
    // Compares full 3-D positions, not just depths. The first test is needed because the zero
    // placeholder could otherwise lie within tolerance of a target very near the camera.
    return sight.onSurface[i][2] >= DBL_EPSILON && cv::norm(sight.onSurface[i] - cv::Vec3d(sight.inCamera[i])) <= tolerance;
}

} // namespace

DepthAgreement depthAgreement(const SequencePtr& sequence, const FramePtr& reference, const FramePtr& frame,
                              double tolerance)
{
    DepthAgreement agreement;
    const auto judged = [](const FramePtr& f) { return f && (f->flags() & PoseValid) && f->depthData(); };
    // The empty result tells the caller that nothing was checked, not that the depths disagree.
    if (!sequence || !judged(reference) || !judged(frame)) return agreement;
    const CameraSensor* sensor = sensorOf(*sequence);
    if (!sensor) return agreement;
    std::vector<const Target*> targets;
    for (const auto& t : sequence->targetsOf(reference))
        if (t->flags() & TargetFlag::Valid) targets.push_back(t.get());
    // Only targets on the surfaces the reference itself shows judge the
    // frame: a target off its surface there (badly placed, or on an edge
    // the dots span) says nothing of the frame's pose.
    const DepthSight before = depthSight(*sensor, *reference, targets);
    const DepthSight now = depthSight(*sensor, *frame, targets);
    for (std::size_t i = 0; i < targets.size(); ++i) {
        // A target without depth in the frame is left out instead of counting against it. If 12
        // targets lie on their surface in the reference, 10 of them have depth in the frame and 7
        // are within tolerance, the result is 10 checked and 7 agreeing.
        if (!onItsSurface(before, i, tolerance) || !(now.onSurface[i][2] >= DBL_EPSILON)) continue;
        ++agreement.checked;
        if (onItsSurface(now, i, tolerance)) ++agreement.agreeing;
    }
    return agreement;
}

bool foundPoseAgreesWithDepth(const SequencePtr& sequence, const FramePtr& reference, const FramePtr& frame,
                              DepthAgreement* seen)
{
    const DepthAgreement a = depthAgreement(sequence, reference, frame, kFoundPoseTolerance);
    if (seen) *seen = a;
    // Too few checks accept the pose, so missing depth never rejects one. Otherwise half must
    // agree, and doubling avoids integer division: 5 of 10 passes and 4 of 10 fails, provided that
    // 10 checks reach the minimum.
    return a.checked < kFoundPoseMinChecks || 2 * a.agreeing >= a.checked;
}

} // namespace Kyr::Tools::Point3dFinderSEQ
