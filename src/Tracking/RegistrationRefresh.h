// What a successful loop-closing pass refreshes in the layers above it: the
// sequence's markers, estimated again on the new poses. Marker detection
// implements it (src/Plugin/RegistrationRefreshBinding.cpp) and the plug-in
// installs that (ServiceSlot<RegistrationRefresh>); without it the markers
// are left as they are.
#pragma once

#include "VekBase/SmartPtr.h"

namespace Tamv6m2p4i30t0 {
class Sequence;
} // namespace Tamv6m2p4i30t0

namespace Kyr {

class RegistrationRefresh {
public:
    using SequencePtr = Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Sequence>;

    // Updates the markers of the registered sequence (names kept).
    virtual void updateMarkers(const SequencePtr& sequence) const = 0;

    // The installed refresh; null without it.
    static const RegistrationRefresh* installed();

protected:
    ~RegistrationRefresh() = default;
};

} // namespace Kyr
