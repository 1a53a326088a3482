// The 2-D tracker: propagation, the 3-D-predicted pass, the motion-predicted
// pass with the matcher fallback and the second pass, and the checked flow.
#include "src/Tracking/Feature2dLocatorPyrLK_SEQ.h"

#include "src/Base/VgLogging.h"
#include "src/Bundler/Estimator.h"
#include "src/DataStructures/Feature.h"
#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/Target.h"
#include "src/Tracking/ForwardBackwardFlow.h"
#include "src/Tracking/Matcher2.h"
#include "src/Tracking/TrackingOptions.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace Kyr::Tools {

using namespace Tamv6m2p4i30t0;
namespace Opt = TrackingOptions;

namespace {

constexpr int kMinPairs = 10;            // correspondences of a trusted reference motion
constexpr int kMinTracked = 10;          // tracked features a frame needs
constexpr int kMaxGapDifference = 3;     // index gaps that count as equal
// Limit on the difference between the motionSize of the reference and that of the new estimate;
// beyond it work1 asks for the matcher.
constexpr double kMaxMotionChange = 30.0;
constexpr double kMaxRotationChange = std::numbers::pi / 36.0; // 5 degrees
constexpr double kDefaultFeatureRate = 0.8;

bool hasColour(const FramePtr& frame) { return frame && frame->colorData() && !frame->colorData()->empty(); }

// Dereferences the colour data unchecked, so callers ask hasColour first.
const std::vector<cv::Mat>& pyramidOf(const FramePtr& frame) { return frame->colorData()->pyramid(); }

int indexOf(const Frame* frame) { return static_cast<int>(frame->index()); }

bool isFinder(const Frame& frame) { return (frame.flags() & FinderFrame) != 0; }

bool isTracked(const Feature& f) { return (f.flags() & FeatureFlag::Valid) != 0; }

int trackedCount(const FeatureList& features)
{
    return static_cast<int>(std::count_if(features.begin(), features.end(), [](const FeaturePtr& f) { return isTracked(*f); }));
}

cv::Point2f pointOf(const Feature& f) { return toFlowPoint(f.position().x, f.position().y); }

// Adds the Valid bit and leaves the other flags alone.
void setTracked(Feature& f, const cv::Point2f& p)
{
    f.position({p.x, p.y});
    f.flags(f.flags() | FeatureFlag::Valid);
}

// Clears only the Valid bit; the feature keeps its last position, which may still serve as a
// starting guess.
void setLost(Feature& f) { f.flags(f.flags() & ~FeatureFlag::Valid); }

// The feature of `frame` that observes the target of `f`; null without one.
Feature* counterpart(Sequence& sequence, const Feature& f, const FramePtr& frame)
{
    Target* t = sequence.target(f.target());
    return t ? sequence.featureOf(frame, TargetPtr(t)) : nullptr;
}

void logFailure(const FramePtr& P, const FramePtr& C)
{
    KYR_LOG(1, L"Tracking failed from frame %d to %d", indexOf(P.get()), indexOf(C.get()));
}

} // namespace

// Most settings are read once here and stay fixed for the life of the object. The switch for 3-D
// prediction and the feature rate are instead read anew during tracking.
Feature2dLocatorPyrLK_SEQ::Feature2dLocatorPyrLK_SEQ()
{
    const Opt::OptionsPtr o = Opt::current();
    const Opt::FlowSettings flow = Opt::FlowSettings::read(o);
    winSize = flow.window;
    pyramids = flow.levels;
    backwardsCheckDist = flow.backwardsCheckDist;
    maxTrackError = flow.maxTrackError;
    trackLevel = Opt::searchEntry(L"FeatureTrackLevel", Opt::named<int>(o, L"FeatureTrackLevel"), 0);
    trackLevel0 = Opt::searchEntry(L"FeatureTrackLevel0", Opt::named<int>(o, L"FeatureTrackLevel0"), 0);
    searchLevel = Opt::searchEntry(L"FeatureSearchLevel", Opt::named<int>(o, L"FeatureSearchLevel"), 2);
    timeStampDamping = Opt::finite(L"trackingTimeStampDamping", Opt::named<double>(o, L"trackingTimeStampDamping"), 0.7);
    // Without an options object the fallbacks 30, 10 and 10 apply.
    minMatches = o ? o->trackingMinMatches() : 30;
    minGoodMatches = o ? o->trackingMinGoodMatches() : 10;
    maxIndexDist = o ? o->trackingMaxIndexDist() : 10;
}

// Gives C a feature for each target tracked in P, so that the tracking passes have something to
// fill in. A new feature starts at its position in P; one already in C keeps its own position and
// only inherits flags. The result is 0 in every case.
int Feature2dLocatorPyrLK_SEQ::propagateFeatures(const SequencePtr& sequence, const FramePtr& P, const FramePtr& C)
{
    if (!sequence || !P || !C) return 0;
    for (const FeaturePtr& f : sequence->featuresOf(P)) {
        // Lost features and loop matches are not carried on to the next frame.
        if (!isTracked(*f) || (f->flags() & FeatureFlag::LoopMatch)) continue;
        Target* t = sequence->target(f->target());
        if (!t) continue;
        const TargetPtr target(t);
        Feature* g = sequence->featureOf(C, target);
        if (!g) {
            const FeaturePtr created(new Feature());
            created->init();
            created->position(f->position());
            sequence->add(created, C, target);
            // The pointer is used after `created` has gone out of scope, so this relies on the
            // sequence holding the feature.
            g = created.get();
        }
        g->inheritFlags(*f);
    }
    return 0;
}

// Runs the 3-D-predicted pass when it is switched on, then finds a reference motion and leaves the
// still untracked features to work1. Frames without colour data return 0, the same answer as
// success.
int Feature2dLocatorPyrLK_SEQ::locate(const SequencePtr& sequence, const FramePtr& P, const FramePtr& C) const
{
    if (!sequence || !P || !C || !hasColour(P) || !hasColour(C)) return 0;
    if (Opt::named<bool>(Opt::current(), L"trackingUse3DPrediction")) {
        TargetList targets;
        // Each step runs only if the one before it returned 0. The result of track2D is not
        // needed, since features it did not track are picked up below.
        if (predict3DPoseFromSpeed(sequence, P, C) == 0 && predictFeaturesFrom3D(sequence, C, targets) == 0)
            track2D(sequence, P, C, targets);
    }
    const FeatureList features = sequence->featuresOf(C);
    const int tracked = trackedCount(features);
    const int untracked = static_cast<int>(features.size()) - tracked;
    // Enough is tracked and little is left over: with minMatches 30, 40 tracked and 25 untracked
    // features end here, while 40 and 30 go on.
    if (untracked < minMatches && tracked > minMatches) return 0;

    MotionEstimate ref;
    if (!isFinder(*P)) {
        const SequenceData data = sequenceData(*sequence);
        // The motion from P to C can only come from features already tracked in C. With fewer than
        // kMinPairs pairs it is dropped in favour of the preceding motion.
        Estimator().motion(&data, P, C, ref);
        if (ref.pairs < kMinPairs) ref.reset();
        const FramePtr PP(sequence->predecessor(P.get()));
        if (!ref.isValid() && PP) {
            const int iPP = indexOf(PP.get()), iP = indexOf(P.get()), iC = indexOf(C.get());
            // The motion from PP to P stands in for P to C only if the index gaps are alike.
            // Frames 10, 12 and 17 have gaps 2 and 5, which differ by 3 and pass; with 18 as the
            // last frame the difference is 4 and no reference is set.
            if (iPP < iP && iP < iC && std::abs((iP - iPP) - (iC - iP)) <= kMaxGapDifference)
                Estimator().motion(&data, PP, P, ref);
        }
    }
    return work1(sequence, P, C, ref);
}

// Tracks the features of the given targets from P to C, with their present positions in C as
// starting guesses. Returns 0 also when there is nothing to track, and 1 when the input or the
// flow is refused.
int Feature2dLocatorPyrLK_SEQ::track2D(const SequencePtr& sequence, const FramePtr& P, const FramePtr& C,
                                       const TargetList& targets) const
{
    if (!sequence || !P || !C) return 1;
    if (targets.empty()) return 0;
    PointList prev, next;
    // Runs in step with prev and next: all three grow together, so index i means the same target
    // in each.
    std::vector<Feature*> ofC;
    for (const TargetPtr& t : targets) {
        const Feature* p = sequence->featureOf(P, t);
        Feature* c = sequence->featureOf(C, t);
        if (!p || !c) continue;
        prev.push_back(pointOf(*p));
        next.push_back(pointOf(*c));
        ofC.push_back(c);
    }
    if (ofC.empty()) return 0;
    if (!hasColour(P) || !hasColour(C) ||
        trackPyrLK(pyramidOf(P), pyramidOf(C), prev, next, trackLevel0, pyramids, cv::Size(winSize, winSize),
                   backwardsCheckDist, maxTrackError) != ResultCode::Ok) {
        logFailure(P, C);
        return 1;
    }
    for (std::size_t i = 0; i < ofC.size(); ++i) {
        // Both ends must be usable, so a feature with no usable position in P is lost whatever the
        // flow answers.
        if (isUsablePoint(prev[i]) && isUsablePoint(next[i])) setTracked(*ofC[i], next[i]);
        else setLost(*ofC[i]);
    }
    const FeatureList all = sequence->featuresOf(C);
    KYR_LOG(1000, L"frame %d -> %d. Tracked %d of %d features. Targets %d / %d", indexOf(P.get()), indexOf(C.get()),
            trackedCount(all), static_cast<int>(all.size()), static_cast<int>(targets.size()),
            static_cast<int>(ofC.size()));
    return 0;
}

// Tracks the features of C that are not yet valid, in up to two passes. The first starts from the
// reference motion and may already suffice; otherwise a better motion is sought, from the tracked
// points or from the matcher, and a second pass starts from that. Returns 0 when enough is tracked
// or nothing was left to do, and 1 on refused flow or too few features.
int Feature2dLocatorPyrLK_SEQ::work1(const SequencePtr& sequence, const FramePtr& P, const FramePtr& C,
                                     MotionEstimate& ref) const
{
    if (!sequence || !P || !C || !hasColour(P) || !hasColour(C)) return 0;
    const FeatureList all = sequence->featuresOf(C);
    FeatureList F;
    for (const FeaturePtr& f : all)
        if (!isTracked(*f)) F.push_back(f);
    if (F.empty()) return 0;
    const int n = static_cast<int>(F.size());
    const int already = static_cast<int>(all.size()) - n;
    const int iP = indexOf(P.get()), iC = indexOf(C.get());
    // searchLevel 2 gives 2 * 0.5 * 2.5 = 2.5.
    const double errorLimit = searchLevel * 0.5 * 2.5;
    const cv::Size window(winSize, winSize);
    const SequenceData data = sequenceData(*sequence);

    MotionEstimate me;
    PointList prev, next;
    if (ref.isValid()) {
        collectPointPairs(sequence, P, F, ref, prev, next);
        if (trackPyrLK(pyramidOf(P), pyramidOf(C), prev, next, trackLevel, pyramids, window, backwardsCheckDist,
                       maxTrackError) != ResultCode::Ok) {
            logFailure(P, C);
            return 1;
        }
        const int t = applyTrackedPositions(F, next);
        const double rate =
            Opt::finite(L"trackingFeatureRate", Opt::named<double>(Opt::current(), L"trackingFeatureRate"),
                        kDefaultFeatureRate);
        // With a rate of 0.8, 50 features give a limit of 40, so 41 must be tracked. Lists of ten
        // or fewer cannot pass, as the limit never falls below 10.
        const int limit = std::max(kMinTracked, static_cast<int>(std::floor(rate * n)));
        if (t > limit) {
            KYR_LOG(1000, L"Frame %d to %d. tracked %d of %d features.", iP, iC, t, n);
            return 0;
        }
        // When some features were valid before this call, the first pass is final, however few it
        // found.
        if (already >= 1) {
            KYR_LOG(1000, L"Frame %d to %d. tracked %d of %d features. Tracked already %d", iP, iC, t, n, already);
            return 0;
        }
        // Must follow applyTrackedPositions, because the estimate is made from the positions and
        // flags just stored in the features.
        if (t > kMinTracked) Estimator().motion(&data, P, C, me);
    } else {
        // Without a reference only the points in P are gathered; the guesses for C are filled in
        // by predictPoints before the second pass.
        collectPreviousPoints(sequence, P, F, prev);
    }

    // The matcher can be spared only if the first pass gave a motion that is accurate, has enough
    // pairs, does not start from a finder frame and spans few indices. Without a reference `me` is
    // still unset, so the matcher is wanted.
    const bool needMatcher = !(me.isValid() && me.inlierAccuracy < errorLimit && me.pairs >= minMatches &&
                               !isFinder(*P) && iC - iP <= maxIndexDist);
    bool callMatcher = needMatcher;
    if (me.isValid() && ref.isValid()) {
        const double motionChange = std::abs(ref.motionSize - me.motionSize);
        const double rotationChange = std::abs(ref.rotation - me.rotation);
        // A sudden change against the reference calls for the matcher even if the new motion looks
        // accurate. The same goes for a loss of pairs: with 50 in the reference, 24 is below 25
        // and triggers it.
        if (motionChange > kMaxMotionChange || rotationChange > kMaxRotationChange || me.pairs < ref.pairs / 2) {
            KYR_LOG(1000, L"Frame %d to %d. Critical motion %f or rotation %f. pairs %d/%d. Call matcher %s", iP, iC,
                    motionChange, rotationChange * 180.0 / std::numbers::pi, me.pairs, ref.pairs,
                    needMatcher ? L"yes" : L"no");
            callMatcher = true;
        }
    }
    MotionEstimate m2;
    bool usedMatcher = false;
    // The matcher runs only once the sequence has Started3D set; otherwise the motion of the first
    // pass, if valid, is used.
    if (callMatcher && (sequence->flags() & Sequence::Started3D)) {
        Matcher2 matcher;
        matcher.fbmRelaxed(true);
        m2 = matcher.fbmMotion(sequence, P, C);
        usedMatcher = true;
    }
    if (!m2.isValid()) m2 = me;
    // The better the starting motion, the fewer levels are searched: trackLevel0 for the first
    // pass's own motion, two more once the matcher has run, and pyramids + 2 when no motion is
    // known.
    const int maxLevel2 = m2.isValid() ? (usedMatcher ? trackLevel0 + 2 : trackLevel0) : pyramids + 2;

    // Replaces the guesses of the first pass. The points in prev are unchanged, so both passes
    // start from the same places in P.
    predictPoints(prev, next, m2.isValid() ? m2 : ref);
    if (trackPyrLK(pyramidOf(P), pyramidOf(C), prev, next, trackLevel0, maxLevel2, window, backwardsCheckDist,
                   maxTrackError) != ResultCode::Ok) {
        logFailure(P, C);
        return 1;
    }
    // Overwrites the outcome of the first pass for the whole list: a feature found there but not
    // here ends up lost.
    applyTrackedPositions(F, next);
    // Cleared so that a failed estimate cannot leave the first pass's motion standing for the
    // check below.
    me.reset();
    Estimator().motion(&data, P, C, me);
    if (!me.isValid() || me.accuracy > errorLimit) C->flags(C->flags() | CriticalMotion);

    const int t = trackedCount(F);
    // Ten tracked features are not enough; eleven are.
    if (t > kMinTracked) return 0;
    // Only a notable failure is logged: more than 20 features, a gap of more than one index and no
    // finder frame. The others just return 1.
    if (!isFinder(*P) && n > 20 && iC - iP > 1)
        KYR_LOG(5, L"frame %d to %d: not enough tracked features %d <= %d. Time diff %.3f", iP, iC, t, kMinTracked,
                static_cast<double>(static_cast<std::int64_t>(C->timestamp() - P->timestamp())) * 0.001);
    return 1;
}

// Checks the input, sets up the flow for the chosen start entry and runs it forward and backward.
// `next` holds the guesses on entry and the results on return.
ResultCode Feature2dLocatorPyrLK_SEQ::trackPyrLK(const std::vector<cv::Mat>& prevPyramid,
                                                 const std::vector<cv::Mat>& nextPyramid, const PointList& prev,
                                                 PointList& next, int entry, int maxLevel, cv::Size window,
                                                 double backwardsCheckDist, double maxTrackError)
{
    // Refused input tracks nothing: every guess is lost, none passes for a result.
    const auto refused = [&next] {
        next.assign(next.size(), INVALID_POINT);
        return ResultCode::FlowInputRejected;
    };
    const auto entries = [maxLevel](const std::vector<cv::Mat>& p) { return static_cast<int>(p.size()) >= maxLevel; };
    // The negated comparison also refuses a distance that is not a number. An entry equal to
    // maxLevel passes, which work1 needs when it searches with trackLevel0 for both.
    if (prev.empty() || next.empty() || prev.size() != next.size() || prevPyramid.empty() || nextPyramid.empty() ||
        maxLevel < 0 || window.width < 3 || window.height < 3 || !(backwardsCheckDist >= 0.0) || entry > maxLevel ||
        !entries(prevPyramid) || !entries(nextPyramid))
        return refused();
    // The lists must start at an image entry that both pyramids hold.
    if (entry < 0 || entry % 2 != 0 || entry >= static_cast<int>(std::min(prevPyramid.size(), nextPyramid.size())))
        return refused();
    FlowCheck check;
    // Only every second entry is an image, so starting at entry 2 skips one level: maxLevel 4
    // leaves 3.
    check.maxLevel = maxLevel - entry / 2;
    check.window = window;
    check.backwardsCheckDist = backwardsCheckDist;
    check.maxTrackError = maxTrackError;
    // Entry 0 is raised to a scale of 1; entry 2, the image halved once, gives 2.
    check.scale = std::max(entry, 1);
    // Taken from entry 0 even when the flow starts at a smaller image.
    check.bounds = nextPyramid.front().size();
    const bool ok = entry == 0
                        ? forwardBackwardFlow(prevPyramid, nextPyramid, prev, next, check)
                        : forwardBackwardFlow(std::vector<cv::Mat>(prevPyramid.begin() + entry, prevPyramid.end()),
                                              std::vector<cv::Mat>(nextPyramid.begin() + entry, nextPyramid.end()),
                                              prev, next, check);
    return ok ? ResultCode::Ok : ResultCode::FlowInputRejected;
}

// Both lists get one place for each feature, with INVALID_POINT where there is no counterpart in
// P. Gaps are kept rather than dropped because applyTrackedPositions matches points to features by
// index.
void Feature2dLocatorPyrLK_SEQ::collectPointPairs(const SequencePtr& sequence, const FramePtr& P,
                                                  const FeatureList& features, const MotionEstimate& motion,
                                                  PointList& prev, PointList& next)
{
    prev.assign(features.size(), INVALID_POINT);
    next.assign(features.size(), INVALID_POINT);
    if (!sequence) return;
    for (std::size_t i = 0; i < features.size(); ++i) {
        const Feature* p = counterpart(*sequence, *features[i], P);
        if (!p) continue;
        prev[i] = pointOf(*p);
        const Vek_1_1::SVec2d<double> q = motion.apply(p->position());
        // A guess is made only from a usable point in P.
        next[i] = isUsablePoint(prev[i]) ? toFlowPoint(q.x, q.y) : INVALID_POINT;
    }
}

void Feature2dLocatorPyrLK_SEQ::collectPreviousPoints(const SequencePtr& sequence, const FramePtr& P,
                                                      const FeatureList& features, PointList& prev)
{
    prev.assign(features.size(), INVALID_POINT);
    if (!sequence) return;
    for (std::size_t i = 0; i < features.size(); ++i)
        if (const Feature* p = counterpart(*sequence, *features[i], P)) prev[i] = pointOf(*p);
}

// Keeps the length and order of prev; an unusable point stays invalid in next too.
void Feature2dLocatorPyrLK_SEQ::predictPoints(const PointList& prev, PointList& next, const MotionEstimate& motion)
{
    next.assign(prev.size(), INVALID_POINT);
    for (std::size_t i = 0; i < prev.size(); ++i) {
        if (!isUsablePoint(prev[i])) continue;
        const Vek_1_1::SVec2d<double> q = motion.apply({prev[i].x, prev[i].y});
        next[i] = toFlowPoint(q.x, q.y);
    }
}

// Stores the result for each feature and returns how many were tracked. A feature beyond the end
// of `next` counts as lost: three features with two points leave the third without Valid.
int Feature2dLocatorPyrLK_SEQ::applyTrackedPositions(const FeatureList& features, const PointList& next)
{
    int tracked = 0;
    for (std::size_t i = 0; i < features.size(); ++i) {
        if (i < next.size() && isUsablePoint(next[i])) {
            setTracked(*features[i], next[i]);
            ++tracked;
        } else {
            setLost(*features[i]);
        }
    }
    return tracked;
}

} // namespace Kyr::Tools
