// The host's two scan-placement views: "Quarn:EasyRegistrationView" starts
// the interactive scan placement (enabled while it is off and a project is
// open), "Quarn:EndEasyRegistrationView" ends it (enabled while it is on).
// Headless: switching the mode is logged; no view is drawn.
#pragma once

#include "TamLib/Command.h"

namespace KyrHost {

class ScanPlacementView : public Tamv6m2p4i30t0::Command {
public:
    // `start`: the view that starts the mode, else the one that ends it.
    explicit ScanPlacementView(bool start);
    bool evaluate(Tamv6m2p4i30t0::StateContext& context) override;
    int execute(Tamv6m2p4i30t0::StateContext& context) override;

private:
    bool m_start;
};

} // namespace KyrHost
