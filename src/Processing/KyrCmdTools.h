// Command helpers of the processing pipeline.
#pragma once

#include "TamLib/FunctorThread.h"
#include "TamLib/Object.h"
#include "VekBase/String.h"

#include <chrono>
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

    // Waits, in steps of 100 ms up to waitSeconds * 10 steps, until the host
    // has a current model context and an application interface, then executes
    // the host command `token`: directly (its own execute) when `direct`, else
    // as the plain action command it is. The command's result; nothing when no
    // command has the token or the host was not ready in time.
    static std::optional<int> excuteCmd(const Vek_1_1::String& token, bool direct, int waitSeconds);

    static constexpr std::chrono::milliseconds kWaitStep{100};
};
