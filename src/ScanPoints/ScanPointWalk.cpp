/*
 * Runs a visitor over a scan's points while a scoped lock object lives, so the lock spans the
 * whole walk.
 */
#include "src/ScanPoints/ScanPointWalk.h"

namespace Tamv6m2p4i30t0 {

int walkScanPoints(ScanDataInterf* data, ScanPtVisitor& visitor, int kind, double timeout)
{
    if (!data) return PtDataAccessLock::kNotLocked;
    const PtDataAccessLock lock(&data->ptDataAccess(), kind, 2, timeout);
    if (lock.error()) return lock.error();
    data->runScanPtVisitor(visitor, ScanDataInterf::AllPoints);
    return 0;
}

} // namespace Tamv6m2p4i30t0
