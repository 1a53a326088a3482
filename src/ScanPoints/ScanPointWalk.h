// A walk over a scan's points under its point-data access lock, as every
// plug-in user of the visitors runs it.
#pragma once

#include "TamLib/ScanPoints.h"

namespace Tamv6m2p4i30t0 {

// Takes the scan's lock of `kind` (PtDataAccess::Kind) in mode 2 (try, then
// wait up to `timeout` seconds, 5 unless given) and walks all points with
// `visitor`. 0 when the walk ran; PtDataAccessLock::kNotLocked (0x8001) when
// the lock was not obtained or there is no data, and then nothing is visited.
int walkScanPoints(ScanDataInterf* data, ScanPtVisitor& visitor, int kind,
                   double timeout = PtDataAccessLock::kDefaultTimeout);

} // namespace Tamv6m2p4i30t0
