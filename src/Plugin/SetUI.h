// Brings the host's user interface into the plug-in's style: executes the
// host command named by the option "UIStyle" once the host is ready (up to
// 600 seconds). Runs on a one-shot thread after start-up.
#pragma once

#include "TamLib/GenericFunctor.h"

class SetUI : public Tamv6m2p4i30t0::GenericFunctor {
public:
    static constexpr int kWaitSeconds = 600;
    void call() override;
};
