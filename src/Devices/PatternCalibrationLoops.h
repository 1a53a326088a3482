// The projector pattern calibration (calibration type 1) and its field
// recalibration (type 3) of the scanner: loops of the projector calibration
// layer above the devices, which VgOrvandine::calibrate runs through this
// interface (installed in its ServiceSlot while the plug-in loads). Without
// the binding the two types are not available (-1, logged).
//
// Both run on the thread of the device's calibrate call and block it until
// the run ends; the results are the loops' own (1, 7, 0, 2, 3, 9).
#pragma once

#include "src/Devices/VgOrvandine.h"

class PatternCalibrationLoops {
public:
    virtual int calibratePattern(VgOrvandine& device, const VgOrvandine::VideoPtr& video,
                                 VgCaptureDevice::ConstAttrContainerPtr input,
                                 VgCaptureDevice::AttrContainerPtr output) const = 0;
    virtual int recalibratePattern(VgOrvandine& device, const VgOrvandine::VideoPtr& video) const = 0;

protected:
    ~PatternCalibrationLoops() = default;
};
