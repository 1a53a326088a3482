// The host's display of the progress channel. The plug-in hands it each
// message of the channel ("prefix text", see the progress protocol); the
// host program shows them as a terminal progress bar with status lines.
#pragma once

#include "VekBase/String.h"

namespace Tamv6m2p4i30t0 {

class ProgressDisplay {
public:
    virtual ~ProgressDisplay() = default;
    virtual void showProgressMessage(const Vek_1_1::String& message) = 0;

    // The display the host installed; null when it shows none.
    static ProgressDisplay* current() noexcept;
    static void setCurrent(ProgressDisplay* display) noexcept;
};

} // namespace Tamv6m2p4i30t0
