// What the capture loop asks of frame tracking: the per-frame program, which
// tracks each new frame against a reference frame, and the descriptor and
// optical-flow matching with which a replay searches for the reference after
// tracking was lost. Frame tracking implements it and the plug-in installs it
// (ServiceSlot<FrameProgram>); without one the loop only records (see
// MainVideoLoop::setupProcessing).
#pragma once

#include "src/Base/ServiceSlot.h"
#include "src/Bundler/MotionEstimate.h"
#include "src/DataStructures/Feature.h"

#include "VekBase/SmartPtr.h"

#include <vector>

namespace Tamv6m2p4i30t0 {
class Frame;
class Sequence;
} // namespace Tamv6m2p4i30t0

class FrameProgram {
public:
    using FeaturePtr = Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Feature>;

    // Results of processFrameSEQ; any other value is a failure.
    enum Status : int { Tracked = 0, StillTwoDimensional = 4 };

    // Tracks `current` (the sequence's newest frame) against `reference`
    // (null for the first frame), resets and fills `motion`; a Status.
    virtual int processFrameSEQ(Tamv6m2p4i30t0::Sequence& sequence, Tamv6m2p4i30t0::Frame* reference,
                                Tamv6m2p4i30t0::Frame& current, Tamv6m2p4i30t0::MotionEstimate& motion) const = 0;
    // The motion from `candidate` to `current` by descriptor matching (ratio test on).
    virtual Tamv6m2p4i30t0::MotionEstimate fbmMotion(Tamv6m2p4i30t0::Sequence& sequence,
                                                     Tamv6m2p4i30t0::Frame& candidate,
                                                     Tamv6m2p4i30t0::Frame& current) const = 0;
    // The `features` of `candidate` tracked into `current` by optical flow,
    // seeded with `motion` when it is given.
    virtual std::vector<FeaturePtr> trackInto(Tamv6m2p4i30t0::Sequence& sequence, Tamv6m2p4i30t0::Frame& candidate,
                                              const std::vector<FeaturePtr>& features, Tamv6m2p4i30t0::Frame& current,
                                              const Tamv6m2p4i30t0::MotionEstimate* motion) const = 0;

    static const FrameProgram* installed() { return ServiceSlot<FrameProgram>::get(); }

protected:
    ~FrameProgram() = default;
};
