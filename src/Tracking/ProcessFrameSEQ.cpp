/*
 * Takes one camera frame through the tracking program, from 2-D flow to pose, targets and new
 * features, and answers how far it came. processFrameSEQ does the shared first part under the
 * sequence's tracking lock; the Started3D flag then sends the frame to startUp, which tries to
 * begin the 3-D structure, or to trackFrame, which estimates a pose against the existing one. The
 * steps hand their results on mostly through flags and positions stored in the sequence, its
 * frames and features, so their order matters. A weak reference is first strengthened by tracking
 * its predecessors again.
 */
#include "src/Tracking/ProcessFrameSEQ.h"

#include "src/Base/VgLogging.h"
#include "src/Bundler/Estimator.h"
#include "src/DataStructures/Feature.h"
#include "src/DataStructures/Features.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/Sequence.h"
#include "src/Edges/EdgeOptions.h"
#include "src/Tracking/Feature2dLocatorPyrLK_SEQ.h"
#include "src/Tracking/FlowBasedLinesegTracker.h"
#include "src/Tracking/Initializer3dSEQ.h"
#include "src/Tracking/LocalBundlerScheduling.h"
#include "src/Tracking/Point3dFinderSEQ.h"
#include "src/Tracking/TrackingOptions.h"

#include "KyrData/ColorData.h"

#include <algorithm>
#include <cfloat>
#include <chrono>

namespace Kyr::Programs {

using namespace Tamv6m2p4i30t0;
namespace Opt = Tamv6m2p4i30t0::TrackingOptions;
namespace Init = Kyr::Tools::Initializer3dSEQ;
namespace Finder = Kyr::Tools::Point3dFinderSEQ;
using Kyr::Tools::Feature2dLocatorPyrLK_SEQ;
using Kyr::Tools::FeatureFinderParams;

namespace {

// Passed to the target estimation both for a newly tracked frame and for a retracked pair.
constexpr int kMinTargetsOfFrame = 5;

// Adds the time from its construction to its end to one field of the step
// times; does nothing without them.
class StepClock {
public:
    StepClock(FrameStepTimes* times, double FrameStepTimes::*field)
        : m_times(times), m_sink(times ? &(times->*field) : nullptr), m_start(m_sink ? nowMs() : 0.0)
    {
    }
    ~StepClock()
    {
        // Adds instead of assigning, because a field can be timed more than once in a frame; the
        // speed field, for example, has two scopes in processFrameSEQ.
        if (m_sink) *m_sink += nowMs() - m_start;
    }
    // A copy would add the same stretch of time a second time when it is destroyed.
    StepClock(const StepClock&) = delete;
    StepClock& operator=(const StepClock&) = delete;

private:
    double nowMs() const
    {
        // Called only when m_sink is set, which implies that m_times is not null. A clock supplied
        // with the step times replaces the steady clock.
        if (m_times->clockMs) return m_times->clockMs();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    // The declaration order matters: m_start is initialised last, since its initialiser reads
    // m_sink and, through nowMs, m_times.
    FrameStepTimes* m_times;
    double* m_sink;
    double m_start;
};

bool isFinder(const FramePtr& frame) { return frame && (frame->flags() & FinderFrame); }

// Counts the features of the frame that carry the Valid flag at this moment, so two calls around a
// step show what the step cost. The sequence must not be null.
int trackedCount(const SequencePtr& sequence, const FramePtr& frame)
{
    if (!frame) return 0;
    return static_cast<int>(
        sequence->features()->featuresOf(frame, [](Feature* f) { return (f->flags() & FeatureFlag::Valid) != 0; }).size());
}

// Gives -1 for an empty sequence, so a loop up to it does not run.
int lastPosition(const SequencePtr& sequence) { return static_cast<int>(sequence->frames()->size()) - 1; }

// The estimator's return value is dropped; a caller that depends on the estimate has to ask
// isValid().
MotionEstimate motionBetween(const SequencePtr& sequence, const FramePtr& a, const FramePtr& b)
{
    MotionEstimate m;
    const SequenceData data = sequenceData(*sequence);
    Estimator().motion(&data, a, b, m);
    return m;
}

// The longer side of the colour image, in pixels, or 0 when the frame or its colour data is
// missing.
double imageSizeOf(const FramePtr& frame)
{
    if (!frame || !frame->colorData()) return 0.0;
    const cv::Mat& image = frame->colorData()->colorImg();
    return static_cast<double>(std::max(image.rows, image.cols));
}

double minAge3d()
{
    const Opt::OptionsPtr o = Opt::current();
    return o ? o->trackingMinAge3d() : 20.0;
}

void linearizeAndFilter(const SequencePtr& sequence, const FramePtr& frame)
{
    Finder::linearizeFrame(sequence, frame);
    Finder::local3DFilter(sequence, frame);
}

// The program's steps after the 2-D tracking, for a frame of a sequence
// without 3-D structure.
int startUp(const SequencePtr& sequence, const FramePtr& current, unsigned speed, FrameStepTimes* times)
{
    // The mark is set before the initializer runs, so the initializer already finds it on the
    // frame.
    if (speed & SpeedKey) Init::markKeyFrame(current, true);
    int started = 0;
    {
        const StepClock clock(times, &FrameStepTimes::startUp);
        started = Init::work(sequence, sequence->loopInitMode());
    }
    // No start yet. Only a sequence holding a single frame gets features here, to give the
    // following frames something to track; later frames go on with those they have.
    if (started != 0) {
        const StepClock clock(times, &FrameStepTimes::newFeatures);
        if (sequence->frames()->size() == 1) addNewFeatures(sequence, Init::frameAt(sequence, 0));
        return NotStarted;
    }
    // The flag is read again because processFrameSEQ came here with it clear, so it can only have
    // been set since then. If it is still clear, the frame just receives new features.
    if (sequence->flags() & Sequence::Started3D) {
        {
            const StepClock clock(times, &FrameStepTimes::adjustment);
            runLocalBundler(sequence, lastPosition(sequence));
        }
        const StepClock clock(times, &FrameStepTimes::snapshot);
        // Every frame gets its snapshot at the start, after the adjustment; later, trackFrame
        // makes one per call.
        for (int i = 0; i <= lastPosition(sequence); ++i) createSnapshot(sequence, Init::frameAt(sequence, i));
    }
    const StepClock clock(times, &FrameStepTimes::newFeatures);
    addNewFeatures(sequence, current);
    return Processed;
}

// A pose from a finder frame or from the estimator's fallback rests on few,
// far correspondences: one that fits its features but not the scene (the
// frame history's guess, the features tracked to where that guess put them)
// passes the estimator. The frame's depth tells (Point3dFinderSEQ.h).
bool poseAgreesWithDepth(const SequencePtr& sequence, const FramePtr& reference, const FramePtr& current)
{
    Finder::DepthAgreement a;
    if (Finder::foundPoseAgreesWithDepth(sequence, reference, current, &a)) return true;
    KYR_LOG(1000, L"Frame %d to %d. Pose refused: %d of %d targets agree with the frame's depth",
            reference ? static_cast<int>(reference->index()) : -1, static_cast<int>(current->index()), a.agreeing,
            a.checked);
    return false;
}

// The same for a sequence whose structure exists.
int trackFrame(const SequencePtr& sequence, const FramePtr& reference, const FramePtr& current, unsigned speed,
               FrameStepTimes* times)
{
    const bool finder = isFinder(reference);
    // Has to be counted before the pose estimation, which marks outliers, and before the depth
    // check, which removes targets. Counted later, it would hide the losses it is compared with.
    const int before = trackedCount(sequence, current);
    int attempt = 0;
    {
        const StepClock clock(times, &FrameStepTimes::pose);
        if (adjustNextFrame(sequence, reference, current, &attempt) != 0) return PoseFailed;
    }
    // Only a pose from a finder reference or from the second or third attempt is tested. It must
    // happen before Finder::work, which would otherwise compute targets from a wrong pose.
    if ((finder || attempt > 1) && !poseAgreesWithDepth(sequence, reference, current)) return TrackingLost;
    {
        const StepClock clock(times, &FrameStepTimes::targets);
        if (Finder::work(sequence, current, finder, kMinTargetsOfFrame) != 0) return TargetsFailed;
        // Runs before the recount, so that what it removes can count as lost.
        Finder::checkTargetsAgainstDepth(sequence, current);
    }
    const int after = trackedCount(sequence, current);
    const int left = trackedCount(sequence, reference);
    const Opt::OptionsPtr o = Opt::current();
    const double rate3D = Opt::named<double>(o, L"trackingFeatureLostRate3D");
    const double rate =
        finder ? Opt::named<double>(o, L"trackingFinderLostRate") : Opt::named<double>(o, L"trackingFeatureLostRate");
    // Either loss is enough: too few left of those that entered the pose estimation, or too few
    // compared with the reference. With a 3-D rate of 0.5 and 100 before, 49 fails and 50 passes,
    // as the comparison is strict.
    if (after < before * rate3D || after < left * rate) {
        KYR_LOG(1000, L"Frame %d to %d. Tracking lost. before %d after %d left %d",
                reference ? static_cast<int>(reference->index()) : -1, static_cast<int>(current->index()), before,
                after, left);
        return TrackingLost;
    }
    if (speed & SpeedKey) Init::markKeyFrame(current, !finder);
    {
        const StepClock clock(times, &FrameStepTimes::newFeatures);
        addNewFeatures(sequence, current);
    }
    // Asks the frame's own flag instead of the speed bits, and comes after addNewFeatures, so the
    // adjustment runs on a sequence that already has the new features.
    if ((current->flags() & KeyFrame) && Opt::named<int>(o, L"localBundler") == 1) {
        const StepClock clock(times, &FrameStepTimes::adjustment);
        runLocalBundler(sequence, lastPosition(sequence));
    }
    // A frame found again from a finder reference gets no snapshot and queues no grid update.
    if (!finder) {
        const StepClock clock(times, &FrameStepTimes::snapshot);
        createSnapshot(sequence, Init::frameAt(sequence, -1));
        queuePointDensityGridUpdate(sequence);
    }
    return Processed;
}

} // namespace

int processFrameSEQ(const SequencePtr& sequence, const FramePtr& reference, const FramePtr& current,
                    MotionEstimate& motion)
{
    return processFrameSEQ(sequence, reference, current, motion, nullptr);
}

int processFrameSEQ(const SequencePtr& sequence, const FramePtr& reference, const FramePtr& current,
                    MotionEstimate& motion, FrameStepTimes* times)
{
    // Cleared first, so every early return leaves an empty estimate. It is filled only when the
    // reference is a finder frame.
    motion.reset();
    if (!sequence || !current) return Tracking2DFailed;
    // Held until the function returns, on every path, so the helpers below work on the sequence
    // without taking this lock themselves.
    SequenceLock::Scope lock(sequence->trackingLock());
    current->registerImageUsage();
    // Must come before the features are propagated: features that the refresh adds to the
    // reference can then be followed into the current frame.
    if (needsFeatureRefresh(sequence, reference)) {
        const StepClock clock(times, &FrameStepTimes::refresh);
        refreshReferenceFeatures(sequence, reference);
    }
    {
        const StepClock clock(times, &FrameStepTimes::flow);
        Feature2dLocatorPyrLK_SEQ::propagateFeatures(sequence, reference, current);
        // Works on the features that propagateFeatures has just carried into the current frame, so
        // the two calls belong together in this order.
        if (Feature2dLocatorPyrLK_SEQ().locate(sequence, reference, current) != 0) {
            // Gives back the registration made at the top of the function, as the frame is not
            // processed further.
            current->unregisterImageUsage();
            return Tracking2DFailed;
        }
    }
    {
        const StepClock clock(times, &FrameStepTimes::speed);
        if (isFinder(reference)) {
            const SequenceData data = sequenceData(*sequence);
            Estimator().motion(&data, reference, current, motion);
        }
    }
    if (Kyr::Edges::EdgeOptions::enableTracking()) {
        // The identity about the origin: the tracker starts from last positions.
        static constexpr double kIdentityMotion[11] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0};
        Kyr::Edges::FlowBasedLinesegTracker::instance().processFrame(sequence.get(), reference.get(), current.get(),
                                                                    kIdentityMotion);
    }
    unsigned speed = 0;
    {
        const StepClock clock(times, &FrameStepTimes::speed);
        speed = checkTrackingSpeed(sequence, reference, current);
    }
    if (reference && !isFinder(reference) && (speed & SpeedGoOn)) reference->unregisterImageUsage();
    if (!(speed & SpeedGoOn)) {
        if (speed & SpeedTooFast) {
            KYR_LOG(1000, L"TOOFAST failed");
            return TooFastFailed;
        }
        if (speed & SpeedTooFar) {
            KYR_LOG(1000, L"TOOFAR failed");
            return TooFarFailed;
        }
        return Processed;
    }
    {
        const StepClock clock(times, &FrameStepTimes::linearize);
        // Both continuations need this: the initializer and the pose estimation work from the
        // linear positions and depth points set here.
        linearizeAndFilter(sequence, current);
    }
    if (!(sequence->flags() & Sequence::Started3D)) return startUp(sequence, current, speed, times);
    return trackFrame(sequence, reference, current, speed, times);
}

unsigned checkTrackingSpeed(const SequencePtr& sequence, const FramePtr& reference, const FramePtr& current)
{
    unsigned result = SpeedGoOn;
    if (!sequence || !current) return result;
    // Without a key frame the current frame stands in as its own key, and the result carries
    // SpeedKey from the beginning.
    FramePtr key(sequence->keyframe(-1));
    if (!key) {
        key = current;
        result = SpeedKey | SpeedGoOn;
    }
    MotionEstimate fromKey = motionBetween(sequence, key, current);
    // An estimate that is not valid must not pass for a large motion in isKeyFrame.
    if (!fromKey.isValid()) fromKey.motionSize = 0.0;
    // With one frame, or without a reference, there is no step to measure, so the frame becomes a
    // key frame. The code below may therefore use the reference without checking it.
    if (sequence->frames()->size() <= 1 || !reference) return result | SpeedKey | SpeedGoOn;

    const MotionEstimate step = motionBetween(sequence, reference, current);
    const double imageSize = imageSizeOf(reference);
    const Opt::OptionsPtr o = Opt::current();
    if (isFinder(reference)) {
        if (step.motionSize > imageSize / static_cast<double>(Opt::named<int>(o, L"FinderThresh")))
            return result | SpeedTooFar;
    } else if (step.motionSize > imageSize / static_cast<double>(Opt::named<int>(o, L"TooFastThresh"))) {
        return result | SpeedTooFast;
    }
    const int distance = static_cast<int>(current->index()) - static_cast<int>(key->index());
    // A large distance from the last key is not enough. The reference must be neither a finder
    // frame nor that key itself, and the sequence must hold the minimum number of frames, 20 when
    // no options are set.
    if (isKeyFrame(fromKey, distance, imageSize) && !isFinder(reference) && key.get() != reference.get() &&
        static_cast<double>(sequence->frames()->size()) >= minAge3d())
        return result | SpeedKey | SpeedGoOn;
    return result | SpeedGoOn;
}

// One criterion is enough, tested in the order size, scale, rotation, index distance. All
// comparisons are strict, so a value exactly on its limit makes no key frame.
bool isKeyFrame(const MotionEstimate& fromKey, int indexDistance, double imageSize)
{
    const Opt::OptionsPtr o = Opt::current();
    // The option divides the image size, so a larger value gives more key frames. At 1280 pixels
    // and a value of 10, a motion above 128 qualifies.
    if (imageSize / Opt::named<double>(o, L"KeyMotionThresh") < fromKey.motionSize) return true;
    const double scaleThresh = Opt::named<double>(o, L"KeyScaleThresh");
    // The band lies around 1, meaning unchanged size: a threshold of 0.1 lets scales from 0.9 to
    // 1.1 pass without a key frame.
    if (fromKey.scale < 1.0 - scaleThresh || fromKey.scale > 1.0 + scaleThresh) return true;
    const double rotateThresh = Opt::named<double>(o, L"KeyRotateThresh");
    if (fromKey.rotation < -rotateThresh || fromKey.rotation > rotateThresh) return true;
    return indexDistance > Opt::named<int>(o, L"KeyIndexDist");
}

// Tries up to three pose algorithms on one estimator and stops at the first that succeeds.
// `attempt` then holds 1, 2 or 3, and 0 after failure; trackFrame uses it to decide whether the
// pose needs the depth test.
int adjustNextFrame(const SequencePtr& sequence, const FramePtr& reference, const FramePtr& current, int* attempt)
{
    if (attempt) *attempt = 0;
    if (!sequence || !reference || !current) return PoseFailed;
    const Opt::OptionsPtr o = Opt::current();
    const int minAge = Opt::named<int>(o, L"MinAgeOfTarget");
    const SequenceData data = sequenceData(*sequence);
    Estimator estimator;
    estimator.markOutlier(true);
    const auto tried = [&](int n) {
        if (attempt) *attempt = n;
        return estimator.frame(&data, current, reference, minAge) == 0;
    };
    estimator.framePoseAlgorithm(8);
    if (tried(1)) return Processed;
    estimator.framePoseAlgorithm(16);
    // The rough guess is allowed only after the first algorithm has failed, so an ordinary frame
    // is estimated without it.
    estimator.roughGuess(Opt::named<double>(o, L"trackingFrameEstimatorFallback"));
    if (tried(2)) return Processed;
    estimator.framePoseAlgorithm(2);
    estimator.roughGuess(Opt::named<double>(o, L"trackingFrameEstimatorFallback"));
    if (tried(3)) return Processed;
    if (attempt) *attempt = 0;
    KYR_LOG(1, L"Pose estimation for frame %d to %d failed", static_cast<int>(reference->index()),
            static_cast<int>(current->index()));
    return PoseFailed;
}

// A finder frame always asks for a refresh. Another reference does so when fewer features than the
// minimum carry PoseMark: with the default of 60, 59 ask and 60 do not.
bool needsFeatureRefresh(const SequencePtr& sequence, const FramePtr& reference)
{
    if (!sequence || !reference) return false;
    if (isFinder(reference)) return true;
    const Opt::OptionsPtr o = Opt::current();
    const int minFeatures = o ? o->trackingMinFeatures() : 60;
    const auto used = sequence->features()->featuresOf(
        reference, [](Feature* f) { return (f->flags() & FeatureFlag::PoseMark) != 0; });
    return static_cast<int>(used.size()) < minFeatures;
}

int refreshReferenceFeatures(const SequencePtr& sequence, const FramePtr& reference)
{
    if (!sequence || !reference || !(reference->flags() & PoseValid)) return 1;
    const FramePtr P1(sequence->predecessor(reference.get()));
    const FramePtr P2(P1 ? sequence->predecessor(P1.get()) : nullptr);
    // The pairs run from oldest to newest, so features found in P2 can travel through P1 into the
    // reference. A missing predecessor needs no test here, since retrackFramePair answers 1 for a
    // null frame.
    retrackFramePair(sequence, P2, P1, 1.5);
    // When P2 exists, its features are meant to feed this pair, so 0.0 requests no new ones.
    // Otherwise P1 is the oldest frame and is searched with twice the usual number.
    retrackFramePair(sequence, P1, reference, P2 ? 0.0 : 2.0);
    // Without a predecessor nothing can be tracked in, so the reference is searched itself.
    if (!P1 && !P2) addNewFeatures(sequence, reference);
    return 0;
}

// Tracks features again from one frame into the next and estimates the targets seen in the second.
// Only `from` is tested for a pose here. A factor of 1 or less skips the search for new features.
int retrackFramePair(const SequencePtr& sequence, const FramePtr& from, const FramePtr& to, double featureFactor)
{
    if (!sequence || !from || !(from->flags() & PoseValid) || !to) return 1;
    // Declared ahead of the feature search and the flow, which work on the images, and it lasts
    // until the function returns.
    FramesImageUseScope images(from, to);
    if (!motionBetween(sequence, from, to).isValid()) return 1;
    if (featureFactor > 1.0) {
        FeatureFinderParams params;
        // The product is cut to a whole number: a maximum of 75 with factor 1.5 gives 112. The
        // halved quality level admits weaker features to fill the larger number.
        params.maxFeatures = static_cast<int>(params.maxFeatures * featureFactor);
        params.qualityLevel *= 0.5;
        Feature2dLocatorPyrLK_SEQ::findNewFeatures(params, sequence, from);
    }
    Feature2dLocatorPyrLK_SEQ::propagateFeatures(sequence, from, to);
    Feature2dLocatorPyrLK_SEQ().locate(sequence, from, to);
    // The first frame is linearized again too, because the search above may have given it new
    // features.
    linearizeAndFilter(sequence, from);
    linearizeAndFilter(sequence, to);
    // The finder argument is fixed to true here, whatever kind of frame `from` is. The result is
    // not passed on, so the function answers 0 even when too few targets are seen.
    Finder::work(sequence, to, true, kMinTargetsOfFrame);
    return 0;
}

void addNewFeatures(const SequencePtr& sequence, const FramePtr& frame)
{
    if (!sequence || !frame) return;
    FeatureFinderParams params;
    if (!(sequence->flags() & Sequence::Started3D)) {
        const Opt::OptionsPtr o = Opt::current();
        // Until the 3-D structure exists, the quality level comes from its own option, or is 0.01
        // without options. Afterwards the default of FeatureFinderParams stays.
        params.qualityLevel = o ? o->trackingFeatureQualityLevelInit() : 0.01;
    }
    Feature2dLocatorPyrLK_SEQ::findNewFeatures(params, sequence, frame);
    // Border features go before the linearization, so the depth ranking in local3DFilter, which
    // keeps a share of the hits, is not influenced by them.
    Feature2dLocatorPyrLK_SEQ::dropBorderFeatures(sequence, frame);
    linearizeAndFilter(sequence, frame);
}

} // namespace Kyr::Programs
