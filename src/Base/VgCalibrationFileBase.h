// Names of the calibration files: the folder that holds the device
// calibrations and the default calibration of the scanner family, and the
// process-wide calibration folder names.
#pragma once

#include "VekBase/SmartPtr.h"
#include "VekBase/String.h"

class VgCalibrationFileBase : public Vek_1_1::RefCounted {
public:
    // 0 when the calibration data folder exists, 1 otherwise.
    int init(bool create);
    // The default scanner calibration "ORVANDINE_Default.xml" in that folder.
    int getCameraCalibDefaultCalib(Vek_1_1::String& path) const;
};

namespace KyrStartup {

// Calibration folder names.
struct CalibrationFolders {
    Vek_1_1::String networkStorageRoot;  // default network storage root of calibration data
    Vek_1_1::String defaultRoot;         // root used when the configuration names none
    Vek_1_1::String userCalibrations;    // per-user data folder + "/Calibrations": base of in-field runs
    Vek_1_1::String inputFolder;         // input sub-folder under the root
    Vek_1_1::String rootAttribute;       // configuration attribute holding the root
};
const CalibrationFolders& calibrationFolders();

} // namespace KyrStartup
