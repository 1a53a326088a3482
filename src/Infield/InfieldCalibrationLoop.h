// The in-field calibration run of the scanner (calibration type 2): set-up
// and start screen, guided capture of one steady board view per distance bin
// with its bright and white-area laser dots, evaluation of the scanner's
// calibration on them, the optimisation cascade on a working copy, the final
// tests against the starting calibration, saving and the result messages.
// The whole run happens inside one call on the device-calibration thread;
// the scanner's calibration dispatch runs it for calibration type 2.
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
// counters the run polls. Errors: result codes (below); every set-up failure
// is logged and shown to the user in a message box.
#pragma once

#include "src/DataStructures/Video.h"
#include "src/Devices/VgOrvandine.h"
#include "src/Infield/InfieldWhiteBalance.h"
#include "src/Reconstruction/Reconstructor_laserdots_3D.h"

class InfieldCalibrationLoop {
public:
    // `whiteBalance` measures the board's white area when the run's options
    // ask for it ("DoWhiteBalancing"); null: nothing is measured.
    explicit InfieldCalibrationLoop(const InfieldWhiteBalance* whiteBalance) : m_whiteBalance(whiteBalance) {}

    // Runs the whole calibration on the device's frames (live or played
    // back) on the calling thread: set-up and start screen, guided capture,
    // evaluation and optimisation, final tests and saving, then the in-field
    // report when the results name one. `reconstructor` is the device's
    // laser-dot reconstruction (null: the run refuses, code 8); `results`
    // receives the run's records (created when null). Codes: 1 evaluated, 0
    // capture incomplete, 2 stopped or no configuration, 8 no overlay,
    // dispatcher or reconstruction, 9 bad capture plan, 10 no options, board
    // path or board file.
    int infieldCalibrationLoop(VgOrvandine& device, Reconstructor_laserdots_3D* reconstructor,
                               const VgOrvandine::VideoPtr& video, VgCaptureDevice::ConstAttrContainerPtr options,
                               VgCaptureDevice::AttrContainerPtr& results) const;

private:
    const InfieldWhiteBalance* m_whiteBalance;
};
