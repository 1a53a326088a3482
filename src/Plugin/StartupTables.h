// Process-wide objects built when the library loads: the user-interface
// state, the splitter command's result handle, the last 3-D view toggle and
// the calibration folder names.
#pragma once

#include "VekBase/BaseNode.h"
#include "VekBase/SmartPtr.h"
#include "VekBase/String.h"

class UIState;

namespace KyrStartup {

// The user-interface state; empty when the library was loaded outside a
// running application (the host module had no instance then).
Vek_1_1::SmartPtr<UIState> uiState();

// The result handle of the sequence-splitter command (stays empty).
Vek_1_1::SmartPtr<Vek_1_1::BaseNode> splitterResult();

// The token of the last 3-D view toggle that ran; empty at load.
Vek_1_1::String lastView3DToggle();
void setLastView3DToggle(const Vek_1_1::String& token);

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
