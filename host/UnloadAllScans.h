// The host command "PtSetFolder:UnloadAllScans": lets go of the loaded
// points of every scan of the current project whose points a later load
// brings back (saved scans); scans whose points exist only in memory keep
// them. Done; NoTarget without a project root. The caller holds the model lock.
#pragma once

#include "TamLib/Command.h"

namespace KyrHost {

class UnloadAllScans : public Tamv6m2p4i30t0::Command {
public:
    UnloadAllScans();
    int execute(Tamv6m2p4i30t0::StateContext& context) override;
};

} // namespace KyrHost
