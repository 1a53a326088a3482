// The host's axis-aligned box (metres). A cleared box is empty: its maximum
// lies below its minimum, and extending it by a point makes it that point.
#pragma once

#include "VekBase/Vec.h"

#include <algorithm>
#include <limits>

namespace Tamv6m2p4i30t0 {

struct Box {
    Vek_1_1::Vec3d<double> min{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                               std::numeric_limits<double>::max()};
    Vek_1_1::Vec3d<double> max{-std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                               -std::numeric_limits<double>::max()};

    void clear() { *this = Box(); }
    bool isEmpty() const { return max.x < min.x || max.y < min.y || max.z < min.z; }
    void extend(const Vek_1_1::Vec3d<double>& p)
    {
        min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
        max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
    }
    Vek_1_1::Vec3d<double> centre() const { return (min + max) * 0.5; }
};

} // namespace Tamv6m2p4i30t0
