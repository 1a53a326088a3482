// Command helpers of the processing pipeline.
#pragma once

#include "src/Base/HostCommand.h"
#include "src/DataStructures/SequenceProcessing.h"

#include "TamLib/FunctorThread.h"
#include "TamLib/Object.h"
#include "VekBase/String.h"

#include <optional>

namespace Tamv6m2p4i30t0 {
class Sequence;
}

class KyrCmdTools {
public:
    // The sequence of a sequence scan (its "Scan" field), a recording or a
    // video (the sequence above it); null when there is none.
    static Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Sequence> convertFrom(Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Object> object,
                                                                   bool flag);
    // Queues on `thread`, in pipeline order, the processing steps whose
    // state bit the sequence does not show yet; nothing when its recording
    // cannot be found. The number of steps queued.
    static int queueSequenceProcessing(Vek_1_1::SmartPtr<Tamv6m2p4i30t0::FunctorThread> thread,
                                       Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Sequence> sequence, bool displayDefault);
    // queueSequenceProcessing as the data model calls it (a sequence scan's process action).
    static const Tamv6m2p4i30t0::SequenceProcessing& pipeline();

    // Runs a host command once the host is ready: see HostCommand::execute.
    static std::optional<int> excuteCmd(const Vek_1_1::String& token, bool direct, int waitSeconds)
    {
        return HostCommand::execute(token, direct, waitSeconds);
    }
};
