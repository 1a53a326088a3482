// Result codes of the scanner's device operations: 0 success, the plug-in's
// error codes for the sensors' failures, 1 for a failed device-memory access
// of the colour gains. The numbers cross into the device's grab state and the
// double-mode detector's codes (resultNumber).
#pragma once

#include "src/Base/PluginError.h"
#include "src/Base/ResultNumber.h"

namespace VgIo {

enum class [[nodiscard]] IOResult : int {
    Ok = 0,
    Failed = 1,
    NoData = errorCode(PluginError::CorruptData),
    I2cFailed = errorCode(PluginError::I2cFailed),
};

} // namespace VgIo
