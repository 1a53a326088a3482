// The in-field calibration that the scanner's calibrate entry runs for
// calibration type 2: the user's recalibration of the infrared cameras and
// the projector against the printed in-field board. It lives in the in-field
// calibration layer above the devices, which installs its implementation in
// this slot while the library loads (ServiceSlot<InfieldCalibrationRun>);
// without it the run is not available.
#pragma once

#include "src/DataStructures/Video.h"
#include "src/Devices/VgOrvandine.h"
#include "src/Reconstruction/Reconstructor_laserdots_3D.h"

class InfieldCalibrationRun {
public:
    // Runs the whole calibration on the device's frames (live or played
    // back) on the calling thread: set-up and start screen, guided capture,
    // evaluation and optimisation, final tests and saving. `reconstructor`
    // is the device's laser-dot reconstruction (null: the run refuses, code
    // 8); `results` receives the run's records (created when null). Codes:
    // 1 evaluated, 0 capture incomplete, 2 stopped or no configuration, 8 no
    // overlay, dispatcher or reconstruction, 9 bad capture plan, 10 no
    // options, board path or board file.
    virtual int infieldCalibrationLoop(VgOrvandine& device, Reconstructor_laserdots_3D* reconstructor,
                                       const VgOrvandine::VideoPtr& video,
                                       VgCaptureDevice::ConstAttrContainerPtr options,
                                       VgCaptureDevice::AttrContainerPtr& results) const = 0;

protected:
    ~InfieldCalibrationRun() = default;
};
