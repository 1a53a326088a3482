// The camera centre of a frame in sequence coordinates: the image of the
// frame's origin under Frame::from (frame into sequence coordinates).
#pragma once

#include "src/DataStructures/Frame.h"

#include <cmath>

namespace Tamv6m2p4i30t0 {

inline Vek_1_1::Vec3d<double> frameCentre(const Frame& frame) { return frame.from({0.0, 0.0, 0.0}); }

// Distance between the camera centres of two frames.
inline double centreDistance(const Frame& a, const Frame& b)
{
    const Vek_1_1::Vec3d<double> d = frameCentre(a) - frameCentre(b);
    return std::sqrt(d.dot(d));
}

} // namespace Tamv6m2p4i30t0
