// Turning a point cloud back into its sequence (KyrCmdTools::convertFrom):
// the frames take their scans back from the raw scan files of the project's
// repository, the children go back to the sequence, the point cloud and its
// spatial scan are dropped and the sequence takes the cloud's place.
//
// TemporaryChildScope: for its lifetime an object hangs, hidden, below a
// parent (so that names and files resolve from there as they will after the
// conversion); afterwards its hide type is what it was and it is gone from
// the parent again.
#pragma once

#include "TamLib/Object.h"

namespace Tamv6m2p4i30t0 {

class TemporaryChildScope {
public:
    // Nothing happens unless both are set. Takes the host's model lock.
    TemporaryChildScope(Vek_1_1::SmartPtr<Object> object, Vek_1_1::SmartPtr<Object> parent);
    ~TemporaryChildScope();
    TemporaryChildScope(const TemporaryChildScope&) = delete;
    TemporaryChildScope& operator=(const TemporaryChildScope&) = delete;

private:
    Vek_1_1::SmartPtr<Object> m_object;
    Vek_1_1::SmartPtr<Object> m_parent;
    int m_hideType = 0;
};

} // namespace Tamv6m2p4i30t0
