/*
 * Binds a bundle's shared parameter arrays to its own copy of the intrinsics and stores start
 * quaternions with a non-negative scalar part.
 */
#include "src/Bundler/Variables.h"

namespace Tamv6m2p4i30t0 {

Variables::Variables(double* p, double* q, const double intr[5]) : parameters(p), quaternions(q)
{
    for (int i = 0; i < 5; ++i) {
        intrinsics[i] = intr[i];
    }
}

void Variables::setQuaternion(int frame, const double q[4]) const
{
    // q and -q are the same rotation, so all four components flip together.
    const double sign = q[0] < 0.0 ? -1.0 : 1.0;
    double* dst = quaternions + 4 * frame;
    for (int i = 0; i < 4; ++i) {
        dst[i] = sign * q[i];
    }
}

} // namespace Tamv6m2p4i30t0
