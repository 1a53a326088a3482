// The single-board factory camera calibration that the scanner's calibrate
// entry runs for calibration type 0 with "FactoryCalType" "CalType_0". It
// lives in the factory calibration layer above the devices, which installs
// its implementation in this slot while the library loads
// (ServiceSlot<FactoryCameraCalibration>); without it the run is not
// available.
#pragma once

#include "src/DataStructures/Video.h"
#include "src/Devices/VgOrvandine.h"

class FactoryCameraCalibration {
public:
    // Runs the calibration on the device's frames (live or played back) on
    // the calling thread and returns its code: 1 computed and stored, 2 set-up
    // or capture failed or stopped, 3 the solve stage failed.
    virtual int calibrateCameras(VgOrvandine& device, const VgOrvandine::VideoPtr& video) const = 0;

protected:
    ~FactoryCameraCalibration() = default;
};
