// Marker detection behind the loop closing's refresh interface.
#include "src/Plugin/RegistrationRefreshBinding.h"

#include "src/ScanPoints/DetectMarkers.h"

namespace {

class MarkerRefresh final : public Kyr::RegistrationRefresh {
public:
    void updateMarkers(const SequencePtr& sequence) const override
    {
        Tamv6m2p4i30t0::DetectMarkers::updateMarkers(sequence, -1.0, true);
    }
};

} // namespace

const Kyr::RegistrationRefresh& registrationRefresh()
{
    // A function-local static exists from the first call on, so ServiceBindings.cpp can install
    // its address during loading, whatever the initialisation order between source files.
    static const MarkerRefresh refresh;
    return refresh;
}
