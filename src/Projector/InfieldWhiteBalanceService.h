// The in-field calibration's white-balance measurement (InfieldWhiteBalance.h)
// on the in-field board's white area of this layer (WhiteBalanceMeasurement.h).
#pragma once

#include "src/Devices/InfieldWhiteBalance.h"

namespace Kyr::Projector {

// The implementation the plug-in installs; lives as long as the library.
const InfieldWhiteBalance& infieldWhiteBalance();

} // namespace Kyr::Projector
