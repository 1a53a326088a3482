// The copy of the station's factory report data ("OrvandineProduction/
// FactoryReport" beside the host's program file) into a run's statistics
// folder, as a copy with "/I /Y /D" would make it: the destination folder is
// created, only the files directly in the source folder are copied (no
// sub-folders), a file is copied when the destination has none of its name
// or an older one, and then replaces it without a question. File-system calls
// only; no shell. The command the station's copy stands for is logged
// (" cmd: ..."), then every file that could not be copied (level 5).
//
// Threads: the caller's; blocks until the copy is done.
#pragma once

#include "VekBase/String.h"

#include <filesystem>

namespace FactoryCalibrationHelpers {

// The station's report data folder: the host program's folder + "OrvandineProduction/FactoryReport".
std::filesystem::path factoryReportFolder();

void copyReportData(const Vek_1_1::String& destination);

// The copy itself from `source`; the number of files copied. A missing
// source copies nothing.
int copyNewerFiles(const std::filesystem::path& source, const std::filesystem::path& destination);

} // namespace FactoryCalibrationHelpers
