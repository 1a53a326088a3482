/*
 * Runs one counting visitor over the scans in turn, loading them where needed, so its count adds
 * up across all scans that could be read.
 */
#include "src/Reconstruction/ScanPointCount.h"

using namespace Tamv6m2p4i30t0;

std::uint32_t countScanPoints(const std::vector<Vek_1_1::SmartPtr<PtSetObject>>& scans)
{
    CountPoints visitor;
    for (const Vek_1_1::SmartPtr<PtSetObject>& scan : scans) {
        if (!scan)
            continue;
        if (!scan->hasValidData())
            scan->load(PointSet::getDefaultNumLoadPoints());
        if (!scan->hasValidData())
            continue;
        const Vek_1_1::SmartPtr<ScanDataInterf> data = scan->getScanDataInterf();
        if (!data)
            continue;
        // Held to the end of the loop body, so the read lock outlasts the visitor's run.
        const PtDataAccessLock lock(&data->ptDataAccess(), PtDataAccess::Read, 2, 5.0);
        if (lock.isLocked())
            data->runScanPtVisitor(visitor, ScanDataInterf::AllPoints);
    }
    return visitor.count();
}
