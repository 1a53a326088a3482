// The requirements many evaluation rules share, each with what a disabled
// command says when it does not hold. Threads: the user-interface thread,
// under the host's model allocation lock of the evaluation.
#pragma once

#include "src/Commands/CommandState.h"

#include "TamLib/CommandInterf.h"

namespace CommandNeeds {

bool userInterfaceState(CommandRequirements& need);
bool projectFolder(CommandRequirements& need);
bool noRecording(CommandRequirements& need);
bool noPendingProcessing(CommandRequirements& need);
bool noScanPlacement(CommandRequirements& need);
// The active view is a 3-D view of the project (type 5).
bool projectView(const Tamv6m2p4i30t0::StateContext& context, CommandRequirements& need);

// Neither a recording nor pending processing.
inline bool noRunningWork(CommandRequirements& need) { return noRecording(need) && noPendingProcessing(need); }

} // namespace CommandNeeds
