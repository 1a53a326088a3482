// The 3-D view that follows the scanner: its camera stands `distance`
// metres behind a frame and looks along the frame's viewing axis, image up
// along the frame's -y. Moves run on worker thread 5; a move asked for while
// that thread still has one pending is dropped, so the loop never waits for
// the viewer and moves do not pile up behind the scanner.
#pragma once

#include "src/DataStructures/Frame.h"
#include "src/DataStructures/Sequence.h"

#include "TamLib/GenericFunctor.h"

namespace Tamv6m2p4i30t0 {

// One camera move of the sequence's 3-D view behind `frame`.
class Update3DCamera : public GenericFunctor {
public:
    Update3DCamera(Vek_1_1::SmartPtr<Sequence> sequence, Vek_1_1::SmartPtr<Frame> frame, double distance);
    ~Update3DCamera() override;

    // Moves the camera when the frame has a pose, the sequence is in dynamic
    // display and its 3-D view shows the frame or its frames folder; else nothing.
    void call() override;

private:
    Vek_1_1::SmartPtr<Sequence> m_sequence;
    Vek_1_1::SmartPtr<Frame> m_frame;
    const double m_distance;
};

} // namespace Tamv6m2p4i30t0

namespace RenderTools {

// Queues a move behind `frame` on worker 5 when "FollowCamera" (default
// true) is on and "FollowCameraPaused" (default false) off, or when `force`
// is set; nothing when worker 5 has a move pending or there is no worker.
// Runs on the caller's thread (worker 4 in the live loop) and never waits.
void followCamera(const Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Sequence>& sequence,
                  Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Frame> frame, double distance, bool force);

} // namespace RenderTools
