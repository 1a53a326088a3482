// What the quality-check run puts into its report for the person who reads
// the documents: the tolerances the verdict was judged against (entry
// "Tolerances", lengths in mm) and the pictures drawn beside the report
// (entry "Pictures": one text per picture, named after the report entry it
// shows, the PNG's file name in the report's folder as value).
//
// Pictures: "FQCMarkerDistances.png" (entry "MarkerDistances"),
// "FQCFrameWise.png" ("MarkerDistancesFrameWise"), and one wall map per
// analysed plane, "FQC<entry>.png" ("Plane1", "Plane2", ...).
//
// Runs on the quality check's thread while its report service runs.
#pragma once

#include "src/Production/QualityCheckPictures.h"
#include "src/Production/QualityReport.h"
#include "src/Production/QualityTolerances.h"

#include "VekBase/String.h"

#include <filesystem>
#include <map>
#include <string>

namespace Production {

// Picture files by the report entry they show.
using ReportPictures = std::map<std::wstring, std::wstring>;

// The wall map of the plane entry `entry` written into `folder`; adds it to
// `pictures` when the file was written.
void writeWallPicture(const std::filesystem::path& folder, const Vek_1_1::String& entry, const Vek_1_1::String& planeName,
                      const WallPoints& wall, const QualityTolerances& tolerances, ReportPictures& pictures);

// The plots of the marker pairs read from the report under `root`, written
// into `folder` and added to `pictures`; then the "Tolerances" and
// "Pictures" entries of the report.
void addReaderEntries(const ReportContainer& root, const std::filesystem::path& folder,
                      const QualityTolerances& tolerances, ReportPictures& pictures);

} // namespace Production
