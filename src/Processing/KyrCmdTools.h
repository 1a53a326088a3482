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
    // The sequence an object stands for. A sequence scan (a point cloud) is
    // converted back into its sequence (SequenceConversion.h): its frames
    // take their scans back from the raw scan files, the sequence takes the
    // scan's place. A frame whose raw scan is missing makes the conversion
    // fail with `failOnMissing` set; otherwise that frame is dropped and the
    // others are kept. A recording or a video gives the sequence above it.
    // Null for any other object, and when the conversion fails (the tree is
    // then as it was). Called without the model lock held.
    static Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Sequence> convertFrom(Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Object> object,
                                                                   bool failOnMissing);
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
