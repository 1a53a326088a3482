// The device's calibration file as the factory runs save it.
#pragma once

#include "KyrDevice/VgCaptureCalibration.h"
#include "VekBase/String.h"

namespace FactoryCalib {

// Saves `record` as the device's calibration file `file`. When the file exists
// the user is asked first (text 52030 with the device's `ident`); any answer
// but yes leaves it as it was. Threads: the run's (the question blocks).
[[nodiscard]] bool saveDeviceFile(const VgCaptureCalibration& record, const Vek_1_1::String& file,
                                  const Vek_1_1::String& ident);

} // namespace FactoryCalib
