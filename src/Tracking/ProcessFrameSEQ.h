// The per-frame tracking program: run once for every new frame of a sequence
// on the live loop's thread (worker 4). It carries the reference frame's
// features into the new frame, tests the speed and the key frame, starts the
// 3-D structure while there is none (Initializer3dSEQ.h), else poses the
// frame, updates its targets and tests for lost tracking; then finds new
// features and, on key frames, runs the local adjustment, the snapshot and
// the density update (LocalBundlerScheduling.h).
//
// The program keeps no state: everything lives in the sequence, its frames,
// features and targets, and in the named options. It holds the sequence's
// trackingLock for its whole run (the asynchronous local adjustment takes the
// same lock).
//
// Results of processFrameSEQ (ProcessResult): 0 processed (tracked, or
// waiting for the 3-D start), 1 2-D tracking failed, 4 no 3-D structure and
// this frame did not start it, 5 pose failed, 6 too few targets, 7 tracking
// lost. The reference frame is null for the first frame of a sequence.
#pragma once

#include <functional>

#include "src/Bundler/MotionEstimate.h"

#include "VekBase/SmartPtr.h"

namespace Tamv6m2p4i30t0 {
class Frame;
class Sequence;
} // namespace Tamv6m2p4i30t0

namespace Kyr::Programs {

using SequencePtr = Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Sequence>;
using FramePtr = Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Frame>;
using Tamv6m2p4i30t0::MotionEstimate;

enum ProcessResult : int {
    Processed = 0,
    Tracking2DFailed = 1,
    TooFastFailed = 2, // kept for a speed result without SpeedGoOn, which the speed test never gives
    TooFarFailed = 3,
    NotStarted = 4,
    PoseFailed = 5,
    TargetsFailed = 6,
    TrackingLost = 7,
};

enum SpeedBits : unsigned {
    SpeedKey = 0x1,
    SpeedGoOn = 0x2,
    SpeedTooFast = 0x4,
    SpeedTooFar = 0x8,
};

// Wall time in milliseconds that one run of the program spent in each of its
// steps, added to what the fields hold (for measurements; steps that did not
// run add nothing), read from `clockMs` (the steady clock when it is empty).
struct FrameStepTimes {
    std::function<double()> clockMs; // milliseconds of the clock the steps are timed with
    double refresh = 0.0;     // renewing the reference frame's features
    double flow = 0.0;        // carrying the features into the new frame (2-D tracking)
    double speed = 0.0;       // image motion estimates and the key-frame test
    double linearize = 0.0;   // linearising and filtering the new frame's features
    double startUp = 0.0;     // 3-D start-up while the sequence has no structure
    double pose = 0.0;        // the new frame's pose
    double targets = 0.0;     // the 3-D point finder and the depth check
    double newFeatures = 0.0; // finding new features
    double adjustment = 0.0;  // the local adjustment (inline run, or queueing it)
    double snapshot = 0.0;    // the snapshot and the density update
};

int processFrameSEQ(const SequencePtr& sequence, const FramePtr& reference, const FramePtr& current,
                    MotionEstimate& motion);
// The same, adding the time of each step to `times` when it is not null.
int processFrameSEQ(const SequencePtr& sequence, const FramePtr& reference, const FramePtr& current,
                    MotionEstimate& motion, FrameStepTimes* times);
unsigned checkTrackingSpeed(const SequencePtr& sequence, const FramePtr& reference, const FramePtr& current);
bool isKeyFrame(const MotionEstimate& fromKey, int indexDistance, double imageSize);
// 0 posed, 5 not.
int adjustNextFrame(const SequencePtr& sequence, const FramePtr& reference, const FramePtr& current);
bool needsFeatureRefresh(const SequencePtr& sequence, const FramePtr& reference);
// 1 when the reference has no pose, else 0.
int refreshReferenceFeatures(const SequencePtr& sequence, const FramePtr& reference);
// 0 done, 1 not possible.
int retrackFramePair(const SequencePtr& sequence, const FramePtr& from, const FramePtr& to, double featureFactor);
void addNewFeatures(const SequencePtr& sequence, const FramePtr& frame);

} // namespace Kyr::Programs
