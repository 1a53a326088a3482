// What the quality-check run puts into its report for the person who reads
// the documents: the tolerances the verdict was judged against (entry
// "Tolerances", lengths in mm) and the pictures drawn beside the report
// (listed in the report's "ReportPictures", src/Calibration/ReportPictures.h).
//
// Pictures by key: "MarkerDistances" (FQCMarkerDistances.png),
// "MarkerDistancesFrameWise" (FQCFrameWise.png), and one wall map per
// analysed plane under the plane entry's name ("Plane1" as FQCPlane1.png,
// "Plane2", ...).
//
// Runs on the quality check's thread while its report service runs.
#pragma once

#include "src/Production/QualityCheckPictures.h"
#include "src/Production/QualityReport.h"
#include "src/Production/QualityTolerances.h"

#include "VekBase/String.h"

#include <filesystem>

namespace Production {

// The wall map of the plane entry `entry`, written into `folder` and listed
// in the report under `root`.
void addWallPicture(const ReportContainer& root, const std::filesystem::path& folder, const Vek_1_1::String& entry,
                    const Vek_1_1::String& planeName, const WallPoints& wall, const QualityTolerances& tolerances);

// The plots of the marker pairs read from the report under `root`, written
// into `folder` and listed; then the report's "Tolerances" entry.
void addReaderEntries(const ReportContainer& root, const std::filesystem::path& folder,
                      const QualityTolerances& tolerances);

} // namespace Production
