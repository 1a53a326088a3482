// The scan creators as the tracking program hands frames to them (the
// snapshot of a key frame). The processing subsystem's creators implement it
// (src/Plugin/SnapshotCreatorsBinding.cpp) and the plug-in installs that
// (ServiceSlot<SnapshotCreators>); without it no snapshot is made.
//
// Each call builds one creator for the frames, prepares it on the caller's
// thread and, when that agrees, queues the creation on worker thread 0.
#pragma once

#include "VekBase/SmartPtr.h"

#include <vector>

namespace Tamv6m2p4i30t0 {
class Frame;
class Sequence;
} // namespace Tamv6m2p4i30t0

namespace Kyr::Programs {

class SnapshotCreators {
public:
    using SequencePtr = Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Sequence>;
    using FrameList = std::vector<Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Frame>>;

    // A virtual scan of the sparse 3-D data of up to frameCount posed frames around the frame.
    virtual void multiSparse(const SequencePtr& sequence, const FrameList& frames, int frameCount) const = 0;
    // A virtual scan of one frame's sparse 3-D data.
    virtual void simpleSparse(const SequencePtr& sequence, const FrameList& frames, int mode) const = 0;
    // A smoothed dense virtual scan of the frames' dense depth images.
    virtual void smoothingDense(const SequencePtr& sequence, const FrameList& frames) const = 0;

    // The installed creators; null without them.
    static const SnapshotCreators* installed();

protected:
    ~SnapshotCreators() = default;
};

} // namespace Kyr::Programs
