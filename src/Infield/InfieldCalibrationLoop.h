// The in-field calibration run of the scanner (calibration type 2): set-up
// and start screen, guided capture of one steady board view per distance bin
// with its bright and white-area laser dots, evaluation of the scanner's
// calibration on them, the optimisation cascade on a working copy, the final
// tests against the starting calibration, saving and the result messages.
// The whole run happens inside one call on the device-calibration thread;
// InfieldCalibrationLoop is what the plug-in installs in the devices' slot
// (src/Devices/InfieldCalibrationRun.h).
//
// Units: metres and radians (the calibration's); board poses map board
// points into the device frame.
//
// State the run changes and puts back at every return: the plug-in option
// "RgbMaxGain" (0 during the run), the capture mode (in-field mode during the
// run), the device-button stop handler it registers, the reconstruction's
// bright-only mode and its automatic compensation. The device's calibration
// changes only when the run saved a new one (or the user kept it in memory
// by declining to replace the file: then it is put back).
//
// Threads: the calling thread; the command handlers it registers (device
// button, view toggle) run on the dispatching thread and only set flags or
// counters the run polls. Errors: result codes (InfieldCalibrationRun.h);
// every set-up failure is logged and shown to the user in a message box.
#pragma once

#include "src/Devices/InfieldCalibrationRun.h"

class InfieldCalibrationLoop : public InfieldCalibrationRun {
public:
    int infieldCalibrationLoop(VgOrvandine& device, Reconstructor_laserdots_3D* reconstructor,
                               const VgOrvandine::VideoPtr& video, VgCaptureDevice::ConstAttrContainerPtr options,
                               VgCaptureDevice::AttrContainerPtr& results) const override;

    // The one instance the plug-in binds.
    static const InfieldCalibrationLoop& instance();
};
