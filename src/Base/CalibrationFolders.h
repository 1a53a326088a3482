// The process-wide calibration folder names the calibration file service
// works with, computed on first use.
#pragma once

#include "VekBase/String.h"

namespace KyrStartup {

struct CalibrationFolders {
    Vek_1_1::String networkStorageRoot;  // default network storage root of calibration data
    Vek_1_1::String defaultRoot;         // root used when the configuration names none
    Vek_1_1::String userCalibrations;    // per-user data folder + "/Calibrations": base of in-field runs
    Vek_1_1::String inputFolder;         // input sub-folder under the root
    Vek_1_1::String rootAttribute;       // configuration attribute holding the root
};
const CalibrationFolders& calibrationFolders();

} // namespace KyrStartup
