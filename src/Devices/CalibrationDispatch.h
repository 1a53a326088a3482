// The procedures that the scanner's calibrate entry runs by calibration type:
// the factory camera calibrations, the projector pattern calibration and its
// recalibration, the in-field calibration, the focus view, the hardware white
// balance and the device test loop. They live in the calibration layers above
// the devices; the plug-in installs the dispatch over them in this slot while
// the library loads (ServiceSlot<CalibrationDispatch>). Without it no
// procedure is available (-1, logged).
#pragma once

#include "src/Devices/VgOrvandine.h"

class CalibrationDispatch {
public:
    // Runs the procedure of `type` on the device's frames (live or played
    // back) on the calling thread, in `video`, and returns the procedure's
    // code. The device has prepared the run (its flags, the stop control,
    // the snapshot handlers) and undoes that itself.
    virtual int run(VgOrvandine& device, VgCaptureDevice::CalibrationType type, const VgOrvandine::VideoPtr& video,
                    VgCaptureDevice::ConstAttrContainerPtr input, VgCaptureDevice::AttrContainerPtr output) const = 0;

protected:
    ~CalibrationDispatch() = default;
};
