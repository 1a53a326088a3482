// The plane fit of one wall of the quality check: the scan points under the
// brush rings of the wall's marker polygon (BrushSelection.h), collected by
// the host's point collection over the given scans, and the host's
// least-squares plane through them.
//
// Units: metres, in the project's root coordinates (corners and collected
// points alike). Runs the collection synchronously through `manager`.
#pragma once

#include "src/Production/BrushSelection.h"
#include "src/Production/QualityCheckPictures.h"

#include "TamLib/PtSelection.h"
#include "TamLib/TreeObjects.h"
#include "VekBase/SmartPtr.h"

#include <vector>

namespace Production {

struct WallFit {
    double rms = 0.0;  // root mean square distance of the points from the plane
    int count = 0;     // points of the fit; 0 when fewer than three or on one line
    WallPoints wall;   // the fitted points, the plane and the corners, for the report's map
};

WallFit fitWall(const std::vector<Vek_1_1::SmartPtr<Tamv6m2p4i30t0::PtSetObject>>& scans,
                const std::vector<Point3>& corners, double brush, double border,
                Tamv6m2p4i30t0::CompletionJobManager& manager);

} // namespace Production
