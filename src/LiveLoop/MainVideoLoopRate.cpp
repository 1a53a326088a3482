// Measures of a pass and what they steer: the frame speed, the workload
// reduction when a live run falls below its minimum frame rate, the release
// of images that tracking no longer needs, and the follow-camera distance.
#include "src/LiveLoop/MainVideoLoop.h"

#include "src/Base/Options.h"
#include "src/Base/VgLogging.h"
#include "src/DataStructures/Feature.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/Sequence.h"
#include "src/LiveLoop/LoopOptions.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace Tam = Tamv6m2p4i30t0;

namespace {

// The predecessor when both frames are tracked in a sequence whose source has depth; else null.
const Tam::Frame* trackedPredecessor(const Tam::Sequence* sequence, const Tam::Frame* frame)
{
    // Speed and time span have a meaning between two posed frames alone, so a frame without a
    // valid pose counts as having no predecessor.
    if (!sequence || !(sequence->flags() & Tam::Sequence::DepthDelivered) || !frame || !(frame->flags() & Tam::PoseValid))
        return nullptr;
    const Tam::Frame* before = sequence->predecessor(frame);
    return before && (before->flags() & Tam::PoseValid) ? before : nullptr;
}

double secondsBetween(const Tam::Frame& earlier, const Tam::Frame& later)
{
    return static_cast<double>(later.timestamp() - earlier.timestamp()) * 0.001;
}

} // namespace

double MainVideoLoop::frameSpeed(const FramePtr& frame) const
{
    const Tam::Frame* before = trackedPredecessor(m_sequence.get(), frame.get());
    // DBL_MAX stands for a speed that could not be measured; callers must not take it for a real
    // one.
    if (!before) return DBL_MAX;
    const double dt = secondsBetween(*before, *frame);
    // Two frames with the same stamp would otherwise divide by zero.
    if (dt < DBL_EPSILON) return DBL_MAX;
    const Vek_1_1::Vec3d<double> a = before->position(), b = frame->position();
    // A move of (3, 4, 0) within 0.5 seconds has length 5 and gives a speed of 10.
    return std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z)) / dt;
}

double MainVideoLoop::frameTimespan(const FramePtr& frame) const
{
    const Tam::Frame* before = trackedPredecessor(m_sequence.get(), frame.get());
    // Here the unmeasured case is 0.0, unlike the DBL_MAX of frameSpeed.
    return before ? secondsBetween(*before, *frame) : 0.0;
}

void MainVideoLoop::adjustFrameRate(double fps)
{
    const Tam::Frame* newest = newestFrame();
    if (!runningSensor() || !m_sequence || !(m_sequence->flags() & Tam::Sequence::Started3D) || !newest ||
        fps < DBL_EPSILON)
        return;
    Options& o = options();
    const double minFps = LoopOptions::get<double>(o, L"loopMinFps");
    if (fps >= minFps) return;
    const std::uint32_t index = newest->index();
    // The load is lowered at indices 20, 30, 40 and so on, which leaves a step time to show in the
    // frame rate before the next one.
    if (index < 20 || index % 10 != 0) return;
    // With a minimum of 10, a rate of 3 goes straight to the smallest workload, while 6 takes off
    // one step.
    setupWorkload(minFps * 0.4 > fps ? MinimalWorkload : ReduceOneStep);
    m_sequence->flags(m_sequence->flags() | Tam::Sequence::ReducedWorkload);
    KYR_LOG(1000,
            L"Frame %d frame rate %.2f smoothing %d local bundler %d key frames %d frames %d stray points %s "
            L"colorization %d",
            static_cast<int>(index), fps, LoopOptions::get<int>(o, L"MaxSmoothHistory"),
            LoopOptions::get<int>(o, L"LocalBundlerReduce"), LoopOptions::get<int>(o, L"ReduceKeyframes"),
            LoopOptions::get<int>(o, L"ReduceSparseframes"), m_liveStrayFilter ? L"yes" : L"no",
            LoopOptions::get<int>(o, L"ColorizationMode"));
}

void MainVideoLoop::releaseImages()
{
    Tam::Frame* newest = newestFrame();
    if (!is(LoopState::Process)) {
        // Without processing no later frame tracks from this one, so its images can go at once.
        if (newest) newest->releaseAllImages(false, false);
        return;
    }
    // During a search the older images must stay: both finder searches end at a candidate whose
    // colour image is empty.
    if (inFindMode() || !(m_sequence->flags() & Tam::Sequence::Started3D)) return;
    Options& o = options();
    // Must cover how far the finder searches look back. A "maxBackTrack" of 10 keeps 30 frames in
    // a replay; in a live run the lower bound raises it to 18.
    const int keep = std::max(18, LoopOptions::get<int>(o, L"maxBackTrack") * (runningFile() ? 3 : 1));
    Tam::Frames* frames = m_sequence->frames();
    // Signed on purpose: with fewer frames than are kept, the loop below does not start. With 40
    // frames and 30 kept, it releases frames 0 to 9.
    const int count = frames ? static_cast<int>(frames->size()) : 0;
    for (int i = 0; i + keep < count; ++i)
        if (Tam::Frame* old = frames->get(static_cast<unsigned>(i))) old->releaseAllImages(false, false);

    const int maxAge = LoopOptions::get<int>(o, L"loopMaxTargetAge");
    // INT_MAX switches off the ageing of targets.
    if (maxAge >= INT_MAX || !newest) return;
    // Features of overaged targets lose their valid mark with a chance of one half, so that they
    // thin out over several frames and do not all vanish at once.
    for (const auto& feature : m_sequence->featuresOf(FramePtr(newest))) {
        const Tam::Target* target = m_sequence->target(feature->target());
        if (target && m_sequence->age(target) > maxAge && std::rand() % 2 == 0)
            feature->flags(feature->flags() & ~Tam::FeatureFlag::Valid);
    }
}

void MainVideoLoop::adjustFollowDistance(double& distance, double speed)
{
    // The negated test refuses zero, negative and NaN speeds and leaves the distance untouched.
    if (!(speed > DBL_EPSILON)) return;
    Options& o = options();
    const double minDist = LoopOptions::get<double>(o, L"FollowCameraIncreaseMinDist");
    const double maxDist = LoopOptions::get<double>(o, L"FollowCameraIncreaseMaxDist");
    const double increaseSpeed = LoopOptions::get<double>(o, L"FollowCameraIncreaseSpeed");
    const double decreaseSpeed = LoopOptions::get<double>(o, L"FollowCameraDecreaseSpeed");
    const double increment = LoopOptions::get<double>(o, L"FollowCameraIncrement");
    // Between the two speeds the distance holds still, which avoids a constant back and forth.
    if (speed > increaseSpeed)
        distance += increment;
    else if (speed < decreaseSpeed)
        distance -= increment;
    // With limits 2 and 10, a distance of 9.8 raised by 0.5 ends at 10. The lower limit is applied
    // last.
    distance = std::max(minDist, std::min(distance, maxDist));
}
