/*
 * Starts a sequence's 3-D structure by one of three routes that work chooses from the mode and the
 * sequence's flags. The steps hand their results on through the poses and flags of frames, targets
 * and features, so their order matters: poses come before the targets estimated from them, and
 * targets before the frames in between. Started3D is set once a route has its poses, and it makes
 * later calls of work return at once. A step that fails leaves its partial results in place, and
 * work clears them.
 */
#include "src/Tracking/Initializer3dSEQ.h"

#include "src/Base/VgLogging.h"
#include "src/Bundler/Estimator.h"
#include "src/Bundler/LocalBundler.h"
#include "src/DataStructures/Feature.h"
#include "src/DataStructures/Features.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/Target.h"
#include "src/DataStructures/Targets.h"
#include "src/Tracking/TrackingOptions.h"

#include <cmath>
#include <vector>

namespace Kyr::Tools::Initializer3dSEQ {

using namespace Tamv6m2p4i30t0;
namespace Opt = Tamv6m2p4i30t0::TrackingOptions;

namespace {

constexpr int kLoopInitGivenTargets = 1;
constexpr int kLoopInitTwoViews = 2;
constexpr int kMinGivenTargets = 4;

int frameCount(const SequencePtr& sequence) { return static_cast<int>(sequence->frames()->size()); }

bool isKey(const Frame* frame) { return frame && (frame->flags() & KeyFrame); }

// Clears before it sets, so a bit named in both masks ends up set.
void setFlags(Frame& frame, std::uint32_t set, std::uint32_t clear = 0)
{
    frame.flags((frame.flags() & ~clear) | set);
}

int featuresWithDepth(const SequencePtr& sequence, const FramePtr& frame)
{
    return static_cast<int>(sequence->features()
                                ->featuresOf(frame, [](Feature* f) { return (f->flags() & FeatureFlag::Has3D) != 0; })
                                .size());
}

int minInitPoints()
{
    const Opt::OptionsPtr o = Opt::current();
    return o ? o->trackingMinInit3DPoints() : 30;
}

} // namespace

// With 5 frames, -1 becomes 4, while -6 becomes -1 and gives null, as does every position in an
// empty list.
FramePtr frameAt(const SequencePtr& sequence, int position)
{
    if (!sequence) return {};
    const int n = frameCount(sequence);
    if (position < 0) position += n;
    if (position < 0 || position >= n) return {};
    return FramePtr(sequence->frames()->get(static_cast<unsigned>(position)));
}

void setSequenceStarted(const SequencePtr& sequence, bool started)
{
    if (!sequence) return;
    sequence->flags(started ? sequence->flags() | Sequence::Started3D : sequence->flags() & ~Sequence::Started3D);
}

void markKeyFrame(const FramePtr& frame, bool key)
{
    if (frame) frame->flags(key ? frame->flags() | KeyFrame : frame->flags() & ~KeyFrame);
}

// Picks the route and cleans up after a failure. Without a key frame at position 0 it returns 1
// and changes nothing. A failed start from given targets resets the whole sequence, whereas the
// other two routes go through resetStart.
int work(const SequencePtr& sequence, int loopInitMode)
{
    if (!sequence) return 1;
    if (sequence->flags() & Sequence::Started3D) return 0;
    if (!isKey(frameAt(sequence, 0).get())) return 1;
    if (loopInitMode == kLoopInitGivenTargets) {
        initWithTargets(sequence);
        if (!(sequence->flags() & Sequence::Started3D)) {
            sequence->reset();
            return 1;
        }
        return 0;
    }
    const int n = frameCount(sequence);
    // Mode 2 takes the two-view route even when depth was delivered. A failure here, too little
    // motion included, drops all frames but the newest, which then serves as frame 0 of the next
    // attempt.
    if ((sequence->flags() & Sequence::DepthDelivered) && loopInitMode != kLoopInitTwoViews) {
        initWithDepth(sequence);
        if (sequence->flags() & Sequence::Started3D) return 0;
        resetStart(sequence, 0, n - 1);
        return 1;
    }
    if (!isKey(frameAt(sequence, -1).get()) || n == 1) return 0;
    int first = 0;
    // Looks for the latest key frame before the last frame; position 0 was checked above and is
    // the fallback. With key frames at 0, 4 and 9 of 10 frames, the pair is 4 and 9.
    for (int i = n - 2; i > 0; --i)
        if (isKey(frameAt(sequence, i).get())) {
            first = i;
            break;
        }
    const int r = initWithoutDepth(sequence, first, n - 1);
    if (r != 0) resetStart(sequence, first, n - 1);
    return r;
}

// The estimator's return value is not used: PoseValid on the first frame decides, and Started3D is
// set or cleared to match. Fewer than 4 given targets end the attempt before anything is
// estimated.
int initWithTargets(const SequencePtr& sequence)
{
    if (!sequence) return 1;
    const FramePtr first = frameAt(sequence, 0);
    if (!isKey(first.get())) return 1;
    const auto given =
        sequence->targets()->targetsOf([](Target* t) { return (t->flags() & TargetFlag::GivenMarker) != 0; });
    if (static_cast<int>(given.size()) < kMinGivenTargets) return 1;
    const SequenceData data = sequenceData(*sequence);
    Estimator().frame(&data, first);
    setSequenceStarted(sequence, (first->flags() & PoseValid) != 0);
    if (!(first->flags() & PoseValid)) return 1;
    for (const auto& feature : sequence->featuresOf(first)) {
        if (!(feature->flags() & FeatureFlag::Has3D)) continue;
        Target* target = sequence->target(feature->target());
        if (!target || (target->flags() & TargetFlag::GivenMarker)) continue;
        // The feature's point is relative to the frame, so it goes through the pose just found.
        // Given targets were skipped above and keep their positions.
        target->position(first->from(feature->position3D()));
        target->flags(target->flags() | TargetFlag::Valid);
    }
    return 0;
}

// Checks motion and depth points before it changes any pose or target. If posing the last frame
// fails, the first frame's pose and the new targets remain until work calls resetStart.
int initWithDepth(const SequencePtr& sequence)
{
    if (!sequence || frameCount(sequence) < 2) return 1;
    const FramePtr F0 = frameAt(sequence, 0);
    const FramePtr FN = frameAt(sequence, -1);
    const SequenceData data = sequenceData(*sequence);
    MotionEstimate motion;
    Estimator().motion(&data, F0, FN, motion);
    // An invalid estimate counts as size 0 and so fails any positive MinInitMotion. The sign is
    // ignored and equality passes: with a minimum of 0.05, a size of -0.05 is enough.
    const double size = motion.isValid() ? motion.motionSize : 0.0;
    KYR_LOG(1000, L"motion estimate %.3f pairs %d outlier %d accuracy %.5f", size, motion.pairs, motion.outliers,
            motion.inlierAccuracy);
    const double minMotion = Opt::named<double>(Opt::current(), L"MinInitMotion");
    if (minMotion > std::fabs(size)) return 1;
    const int minPoints = minInitPoints();
    if (featuresWithDepth(sequence, F0) < minPoints || featuresWithDepth(sequence, FN) < minPoints) return 1;

    F0->position(0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
    setFlags(*F0, PoseValid);
    for (const auto& feature : sequence->featuresOf(F0)) {
        if (!(feature->flags() & FeatureFlag::Has3D)) continue;
        Target* target = sequence->target(feature->target());
        if (!target) continue;
        // The first frame sits at the origin with zero rotation, so its local points are used
        // unchanged, without the from() that initWithTargets needs.
        target->position(feature->position3D());
        target->accuracy(0.0);
        target->flags(target->flags() | TargetFlag::Valid);
    }
    Estimator estimator;
    estimator.framePoseAlgorithm(4);
    estimator.markOutlier(true);
    const SequenceData posed = sequenceData(*sequence);
    if (estimator.frame(&posed, FN, F0, 1) == 0 && (FN->flags() & PoseValid)) {
        setSequenceStarted(sequence, true);
        return 0;
    }
    return 1;
}

// Poses the pair, estimates targets from it, adjusts both together, then estimates the targets
// again from the adjusted poses before the frames in between are posed. Started3D is set only
// after every step has succeeded; on failure the caller has to undo what was done.
int initWithoutDepth(const SequencePtr& sequence, int first, int last)
{
    const FramePtr A = frameAt(sequence, first);
    const FramePtr B = frameAt(sequence, last);
    if (!A || !B) return 1;
    if (initializeFrame(sequence, A, B) != 0) {
        KYR_LOG(1, L"Initialization of first frame %d failed", static_cast<int>(B->index()));
        return 1;
    }
    initializeTargets(sequence, B);
    if (initialAdjustment(sequence, first, last) != 0) {
        KYR_LOG(1, L"Bundle adjustment for first two frames failed");
        return 1;
    }
    updateTargets(sequence, B);
    if (updateFrames(sequence, first, last) != 0) {
        KYR_LOG(1, L"Pose update of frames in-between failed");
        return 1;
    }
    setSequenceStarted(sequence, true);
    return 0;
}

int initializeFrame(const SequencePtr& sequence, const FramePtr& first, const FramePtr& last)
{
    if (!sequence || !first || !last) return 1;
    first->position(0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
    setFlags(*first, PoseValid | KeyFrame);
    Estimator estimator;
    estimator.markOutlier(true);
    const SequenceData data = sequenceData(*sequence);
    if (estimator.frame(&data, last, first, 1.0) != 0) {
        KYR_LOG(1, L"Estimate for first frame failed. %d -> %d", static_cast<int>(first->index()),
                static_cast<int>(last->index()));
        return 1;
    }
    if (!(last->flags() & PoseValid)) {
        KYR_LOG(1, L"Estimate for first frame failed. %d", static_cast<int>(first->index()));
        return 1;
    }
    return 0;
}

// A feature whose target is missing or cannot be estimated loses its Valid flag, which makes
// updateTargets pass over it later.
void initializeTargets(const SequencePtr& sequence, const FramePtr& frame)
{
    if (!sequence || !frame) return;
    Estimator estimator;
    estimator.roughGuess(100.0);
    estimator.minimalBaselineForTargets(0.0);
    estimator.targetPosAlgorithm(1);
    const SequenceData data = sequenceData(*sequence);
    for (const auto& feature : sequence->featuresOf(frame)) {
        if (!(feature->flags() & FeatureFlag::Valid)) continue;
        const Estimator::TargetPtr target(sequence->target(feature->target()));
        if (!target || estimator.target(&data, target) != 0) feature->flags(feature->flags() & ~FeatureFlag::Valid);
    }
}

// Reaching the iteration limit counts as failure even when adjust reports Ok: 99 iterations pass,
// 100 do not. The anchor flag is taken off the first frame on success and failure alike, while
// BundleSelected stays on both frames.
int initialAdjustment(const SequencePtr& sequence, int first, int last)
{
    const FramePtr A = frameAt(sequence, first);
    const FramePtr B = frameAt(sequence, last);
    if (!A || !B) return 1;
    setFlags(*A, BundleSelected | BundleAnchor);
    setFlags(*B, BundleSelected);
    const SequenceData data = sequenceData(*sequence);
    LocalBundler bundler;
    bundler.robustAdjustments(true);
    bundler.robustCutoff(3.5);
    bundler.markOutlier(false);
    bundler.expectedAccuracy(Estimator::expectedAccuracy(&data));
    bundler.maxIterations(kInitialAdjustmentIterations);
    int result = 0;
    if (bundler.adjust(&data) != ResultCode::Ok) {
        KYR_LOG(1, L"Initial adjustment from %d to %d failed. %d", last, first, 0);
        result = 1;
    } else if (bundler.iterations() >= kInitialAdjustmentIterations) {
        KYR_LOG(1, L"Initial adjustment from %d to %d failed. Too many iterations", last, first);
        result = 1;
    }
    A->flags(A->flags() & ~BundleAnchor);
    return result;
}

void updateTargets(const SequencePtr& sequence, const FramePtr& frame)
{
    if (!sequence || !frame) return;
    Estimator estimator;
    estimator.roughGuess(false);
    const SequenceData data = sequenceData(*sequence);
    for (const auto& feature : sequence->featuresOf(frame)) {
        if (!(feature->flags() & FeatureFlag::Valid)) continue;
        const Estimator::TargetPtr target(sequence->target(feature->target()));
        if (!target) continue;
        const bool given = (target->flags() & TargetFlag::GivenMarker) != 0;
        // Valid from before the adjustment must not carry over, so it is cleared ahead of the new
        // estimate; given targets have it set instead.
        target->flags(given ? target->flags() | TargetFlag::Valid : target->flags() & ~TargetFlag::Valid);
        if (estimator.target(&data, target) != 0) feature->flags(feature->flags() & ~FeatureFlag::Valid);
    }
}

// Each frame is posed against the latest one that succeeded. With first = 0, last = 4 and frame 2
// failing, frame 1 uses 0, and frames 2 and 3 use 1. The loop goes on after a failure to count
// them all for the log, but a single one makes the result 1. Neighbouring positions leave nothing
// to do and give 0.
int updateFrames(const SequencePtr& sequence, int first, int last)
{
    if (!sequence) return 1;
    Estimator estimator;
    estimator.framePoseAlgorithm(4);
    estimator.markOutlier(true);
    const SequenceData data = sequenceData(*sequence);
    int reference = first;
    int failures = 0;
    for (int j = first + 1; j < last; ++j) {
        const FramePtr frame = frameAt(sequence, j);
        if (frame && estimator.frame(&data, frame, frameAt(sequence, reference), 2) == 0 &&
            (frame->flags() & PoseValid))
            reference = j;
        else
            ++failures;
    }
    if (failures) {
        KYR_LOG(1, L"Estimation of %d frames between %d and %d failed", failures, first, last);
        return 1;
    }
    return 0;
}

// Removes last - first frames, each time the one before the last, because positions shift as the
// list shrinks: first = 0 and last = 4 take four frames and leave the fifth. That frame is made a
// key frame because work requires one at position 0, and it loses PoseValid because its pose
// belonged to the failed start.
void resetStart(const SequencePtr& sequence, int first, int last)
{
    if (!sequence) return;
    for (int k = first; k < last; ++k)
        if (const FramePtr f = frameAt(sequence, -2)) sequence->remove(f);
    if (const FramePtr lastFrame = frameAt(sequence, -1)) setFlags(*lastFrame, KeyFrame, PoseValid);
    // Counts down from the end, so a removal does not shift the positions still to be visited.
    for (std::uint32_t n = sequence->targets()->size(); n > 0; --n)
        sequence->remove(Sequence::TargetPtr(sequence->targets()->get(n - 1)));
    sequence->features()->reset();
    setSequenceStarted(sequence, false);
}

} // namespace Kyr::Tools::Initializer3dSEQ
