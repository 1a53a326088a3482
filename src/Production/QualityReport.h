// Sub-containers of the running quality-check report. Repeated entries get
// numbered names, so that a reader of the stored report can address each:
// "MarkerDistance", "MarkerDistance1", "MarkerDistance2", ...; "Plane1",
// "Plane2", ... (a name ending in digits counts on from them, another gets
// "1" appended).
#pragma once

#include "src/Base/VgCalibrationReport.h"

namespace Production {

using ReportContainer = VgCalibrationReport::ContainerPtr;

// The running report's root; null while no report service runs.
ReportContainer reportRoot();

// The next free name of `base` among the fields of `parent`.
Vek_1_1::String nextEntryName(const Tamv6m2p4i30t0::AttrContainer& parent, const Vek_1_1::String& base);

// A new sub-container of `parent` under the next free name of `base`; null
// for a null parent.
ReportContainer addEntry(const ReportContainer& parent, const Vek_1_1::String& base);

} // namespace Production
