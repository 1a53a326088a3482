// Small readers shared by the projector calibration's files.
#pragma once

#include <opencv2/core.hpp>

#include "TamLib/AttrContainer.h"

namespace Kyr::Projector {

namespace Tam = Tamv6m2p4i30t0;

// A window position of the option store: a double attribute (as the device
// stores it) or an int one taken as it is; a missing one is created as an int
// with `fallback`, any other type gives `fallback`.
double windowPosition(Tam::AttrContainer& options, const wchar_t* name, int fallback);
// The same position read without creating it: 0.0 when missing or not a number.
double storedWindowPosition(const Tam::AttrContainer& options, const wchar_t* name);

// Colour of a beam by its number of points: green 15 and more, yellow 6 to
// 14, red below (blue, green, red).
cv::Scalar useCountColour(int useCount);

} // namespace Kyr::Projector
