// Comparison of coordinates in units of a tolerance.
#pragma once

#include <cmath>

namespace Tamv6m2p4i30t0 {

// The difference a - b in units of `tolerance`, rounded half away from zero,
// is 0. A tolerance that is not positive asks for exact equality.
inline bool withinTolerance(double a, double b, double tolerance)
{
    if (!(tolerance > 0)) return a == b;
    return std::round((a - b) * (1.0 / tolerance)) == 0;
}

} // namespace Tamv6m2p4i30t0
