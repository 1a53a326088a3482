// Result codes of the scanner's device operations (0 success, plug-in error
// codes otherwise). An int: the device's grab state and the double-mode
// detector hand the same codes on.
#pragma once

#include "src/Base/PluginError.h"

namespace VgIo {
using IOResult = int;
constexpr IOResult kOk = 0;
constexpr IOResult kNoData = errorCode(PluginError::CorruptData);
constexpr IOResult kI2cFailed = errorCode(PluginError::I2cFailed);
} // namespace VgIo
