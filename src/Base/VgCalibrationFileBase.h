// Names of the calibration files: the folder that holds the device
// calibrations and the default calibration of the scanner family.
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
