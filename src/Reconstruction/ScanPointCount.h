// Counts the points of host point-set scans.
#pragma once

#include <cstdint>
#include <vector>

#include "TamLib/ScanPoints.h"
#include "TamLib/TreeObjects.h"

class CountPoints : public Tamv6m2p4i30t0::ScanPtVisitor {
public:
    CountPoints() : ScanPtVisitor(0, -1) {}
    int visit(const Tamv6m2p4i30t0::ScanPoint&) override
    {
        ++m_count;
        return 0;
    }
    std::uint32_t count() const { return m_count; }

private:
    std::uint32_t m_count = 0;
};

// Total point count of the scans. Scans that are not loaded are loaded first;
// a scan that cannot be loaded, has no point data or whose read lock is not
// obtained within 5 seconds adds nothing. Null entries are skipped.
std::uint32_t countScanPoints(const std::vector<Vek_1_1::SmartPtr<Tamv6m2p4i30t0::PtSetObject>>& scans);
