// The factory camera calibrations that the scanner's calibrate entry runs for
// calibration type 0: the single-board run ("FactoryCalType" "CalType_0") and
// the multi-board run ("CalType_1"). They live in the factory calibration
// layer above the devices, which installs its implementation in this slot
// while the library loads (ServiceSlot<FactoryCameraCalibration>); without
// it the runs are not available.
#pragma once

#include "src/DataStructures/Video.h"
#include "src/Devices/VgOrvandine.h"

class FactoryCameraCalibration {
public:
    // Runs the single-board calibration on the device's frames (live or
    // played back) on the calling thread and returns its code: 1 computed and
    // stored, 2 set-up or capture failed or stopped, 3 the solve stage failed.
    virtual int calibrateCameras(VgOrvandine& device, const VgOrvandine::VideoPtr& video) const = 0;

    // Runs the multi-board calibration on the calling thread: the capture of
    // the charted positions before the station's coded boards, the solve,
    // its verdict and output, then the run's PDF report. `parameters` are
    // the device's calibration parameters (only read), `results` receives
    // the run's values. Codes: 1 done (positions reached or stopped), 0 a
    // live grab failed, 7 the recording ended, -1 no board, 2 no usable
    // configuration or device ident, 10 the default calibration cannot be
    // loaded; 0, 1 and 7 after the solve ran on the positions taken.
    virtual int calibrateCameras2(VgOrvandine& device, const VgOrvandine::VideoPtr& video,
                                  VgCaptureDevice::ConstAttrContainerPtr parameters,
                                  VgCaptureDevice::AttrContainerPtr results) const = 0;

protected:
    ~FactoryCameraCalibration() = default;
};
