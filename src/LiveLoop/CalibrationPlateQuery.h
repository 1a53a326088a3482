// The calibration plate a board calibration of the scanner runs with: before
// the in-field calibration ("Kyr:CalibrateMode2") or the hardware white
// balance ("Kyr:WhiteBalanceHardware") starts, the user names the plate and
// its data file is made sure of. The views subsystem implements the question
// with its calibration dialog (src/Views/CalibrationDialogs.h) and the plug-in
// installs it (ServiceSlot<CalibrationPlateQuery>); without it nothing is asked.
// Threads: the user-interface thread.
#pragma once

#include "VekBase/String.h"

#include <optional>

class CalibrationPlateQuery {
public:
    // The plate's data file; nothing when the user cancelled.
    virtual std::optional<Vek_1_1::String> ask() const = 0;

protected:
    ~CalibrationPlateQuery() = default;
};
