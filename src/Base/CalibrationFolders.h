// The names of the calibration data layout that hold for the whole process:
// the default roots, the per-user base of in-field runs, the input folder and
// the configuration keys and file.
//
// This platform has no drive "C:": the default roots "CalibrationDataOV" and
// "CalibrationDataNetwork" lie in the per-user data folder, beside
// "Calibrations" and "calibrationConfig.xml". The folders follow that data
// folder ($KYR_DATA_HOME and the XDG folders, KyrFile.h); asking for them
// creates nothing.
#pragma once

#include "VekBase/String.h"

namespace KyrStartup {

struct CalibrationFolders {
    Vek_1_1::String networkStorageRoot;  // default network storage root of calibration data
    Vek_1_1::String defaultRoot;         // root used when the configuration names none
    Vek_1_1::String userCalibrations;    // per-user data folder + "/Calibrations": base of in-field runs
    Vek_1_1::String configFile;          // default of the option "CalibrationDataConfigFile"
    Vek_1_1::String inputFolder;         // "10 input": input sub-folder under the root
    Vek_1_1::String rootAttribute;       // "CalibrationDataRoot": configuration key of the root
    Vek_1_1::String networkAttribute;    // "CalibrationDataNetwork": configuration key of the network root
};
// The folders of the current data folder; every path is empty when there is
// no data folder (no home folder known).
CalibrationFolders calibrationFolders();

} // namespace KyrStartup
