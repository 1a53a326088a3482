// The table of many quality-check runs: every report attribute file of a
// name ("FQCReport.attr") in a folder and below it becomes one tab-separated
// line of the table (replaced on every run) in that folder.
//
// Columns: Sensor, Date, Recording-Date, Recording-File, Version, Success;
// "<PlaneN>-RMS-mm" per present plane (Plane1 to Plane4); "<From>-<To>" per
// present marker pair (MarkerDistance, MarkerDistance1 to MarkerDistance5)
// holding (nominal - measured) x 1000, millimetres, positive when measured
// short, or -1 for a pair whose marker was not measured; Seq-RMS; the three
// error columns per present marker (Marker, Marker1 to Marker12). The header
// comes from the first report that reads. Every field is followed by a tab.
//
// A report that does not read is repaired into a ".tmp" copy beside it
// (blank lines left out, the file library's header line "KyrFile 0" put in
// front when it is missing) and read from there; a report that reads in
// neither form is skipped.
//
// Beside the table, the same runs as a document for people
// (QualityReportTableDocument.h); its failure is logged and does not change
// the result.
//
// Results (IOMessages): 0; 27 for an empty argument; 37 when the folder does
// not exist; 18 when the table cannot be created (nothing is written then).
// Threads: only reads and writes files; no shared state.
#pragma once

#include "VekBase/String.h"

namespace Production {

[[nodiscard]] int createReportTable(const Vek_1_1::String& folder, const Vek_1_1::String& fileName, const Vek_1_1::String& tableName);

} // namespace Production
