// The tracking subsystem behind the live loop's per-frame program.
#include "src/Plugin/FrameProgramBinding.h"

#include "src/DataStructures/Frame.h"
#include "src/DataStructures/Sequence.h"
#include "src/Tracking/Matcher2.h"
#include "src/Tracking/ProcessFrameSEQ.h"

namespace {

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;

// Adapts the reference-based interface to trackers that take pointers; with no members, one const
// object can serve every call.
class TrackingFrameProgram final : public FrameProgram {
public:
    int processFrameSEQ(Tam::Sequence& sequence, Tam::Frame* reference, Tam::Frame& current,
                        Tam::MotionEstimate& motion) const override
    {
        // The smart pointers are temporaries for this one call, and a null reference frame is
        // passed on as a null pointer.
        return Kyr::Programs::processFrameSEQ(SmartPtr<Tam::Sequence>(&sequence), SmartPtr<Tam::Frame>(reference),
                                              SmartPtr<Tam::Frame>(&current), motion);
    }
    Tam::MotionEstimate fbmMotion(Tam::Sequence& sequence, Tam::Frame& candidate, Tam::Frame& current) const override
    {
        // A fresh matcher per call means the switch set here does not carry over to trackInto.
        Tam::Matcher2 matcher;
        matcher.fbmRelaxed(true); // the finder's ratio-test switch
        return matcher.fbmMotion(&sequence, &candidate, &current);
    }
    std::vector<FeaturePtr> trackInto(Tam::Sequence& sequence, Tam::Frame& candidate,
                                      const std::vector<FeaturePtr>& features, Tam::Frame& current,
                                      const Tam::MotionEstimate* motion) const override
    {
        // The matcher gets copies of the list and the prediction, so what it changes in them does
        // not reach the caller; without a motion, the overload that takes no prediction runs.
        std::vector<FeaturePtr> from = features;
        Tam::Matcher2 matcher;
        if (!motion) return matcher.of(&sequence, &candidate, from, &current);
        Tam::MotionEstimate prediction = *motion;
        return matcher.of(&sequence, &candidate, from, &current, prediction);
    }
};

} // namespace

const FrameProgram& trackingFrameProgram()
{
    static const TrackingFrameProgram program;
    return program;
}
