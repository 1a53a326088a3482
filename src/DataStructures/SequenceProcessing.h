// The processing pipeline as the data model hands a sequence back to it (the
// process action of a sequence scan). The processing subsystem implements it
// (KyrCmdTools::pipeline in src/Processing/KyrCmdTools.h) and the plug-in
// installs that (ServiceSlot<SequenceProcessing>).
#pragma once

#include "TamLib/FunctorThread.h"
#include "VekBase/SmartPtr.h"

namespace Tamv6m2p4i30t0 {

class Sequence;

class SequenceProcessing {
public:
    // Queues on `thread`, in pipeline order, the processing steps whose state
    // bit the sequence does not show yet; the number of steps queued.
    virtual int queue(Vek_1_1::SmartPtr<FunctorThread> thread, Vek_1_1::SmartPtr<Sequence> sequence,
                      bool displayDefault) const = 0;

    // The installed pipeline; null without it.
    static const SequenceProcessing* installed();

protected:
    ~SequenceProcessing() = default;
};

} // namespace Tamv6m2p4i30t0
