// The scan's headline figures in a small file ("figures.csv": name,value;
// millimetres, per cent, counts) so that a run with the made calibration can
// be set beside a run of the same seed with the true one, and that section.
#pragma once

#include "sim/scoring/RunReport.h"

#include <filesystem>
#include <map>
#include <string>

namespace KyrHost {

using ScanFigures = std::map<std::string, double>;

// The figures the report holds; a figure it lacks is left out.
ScanFigures scanFigures(const sim::RunReport& report);
std::string scanFiguresCsv(const ScanFigures& figures);
// Empty when the file cannot be read.
ScanFigures readScanFigures(const std::filesystem::path& file);

// Rows: each figure with the made calibration, with the true one, and the
// made one's change against the true (per cent).
sim::ReportSection comparisonSection(const ScanFigures& made, const ScanFigures& truth);

} // namespace KyrHost
