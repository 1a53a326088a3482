// The in-field calibration's white-balance measurement (InfieldWhiteBalance.h)
// on the in-field board's white area of this layer (WhiteBalanceMeasurement.h);
// the calibration dispatch hands it to the in-field run.
#pragma once

#include "src/Infield/InfieldWhiteBalance.h"

namespace Kyr::Projector {

// Lives as long as the library.
const InfieldWhiteBalance& infieldWhiteBalance();

} // namespace Kyr::Projector
