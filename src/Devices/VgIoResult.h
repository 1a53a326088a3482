// Result codes of the scanner's device operations (0 success, plug-in error codes otherwise).
#pragma once

namespace VgIo {
using IOResult = int;
constexpr IOResult kOk = 0;
constexpr IOResult kNoData = 0x980B;       // "Stopped capture. Data from scan device is corrupt."
constexpr IOResult kI2cFailed = 0x980D;    // an I2C transfer failed
} // namespace VgIo
