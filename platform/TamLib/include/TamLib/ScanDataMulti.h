// A point set over several scans: the host's multi-scan point cloud. A block
// interface over it (ScanDataBlockInterf) loads the points of all its scans
// into one grid, carried into the coordinates of the point set's scan object.
#pragma once

#include "TamLib/ScanDataXYZ.h"

#include <vector>

namespace Tamv6m2p4i30t0 {

class ScanDataMulti : public ScanDataXYZ {
public:
    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;

    ScanDataMulti(std::vector<Vek_1_1::SmartPtr<ScanDataInterf>> scans, Vek_1_1::String name, double storageFactor);

    const std::vector<Vek_1_1::SmartPtr<ScanDataInterf>>& scans() const { return m_scans; }

    // Loads the scans that are not loaded and writes every point with a
    // position other than the origin into `block`, one column, in the scans'
    // order (each scan's grid row by row), carried from the scan's object to
    // this point set's object. 0; 27 without a scan or a point, a scan's load
    // error, 28 for more points than a grid column holds.
    int gather(ScanDataInterf& block) const;

private:
    std::vector<Vek_1_1::SmartPtr<ScanDataInterf>> m_scans;
};

} // namespace Tamv6m2p4i30t0
