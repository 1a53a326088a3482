// The scan points a 3-D view draws, for the view tools: those nearest a
// picked point, with the scan object each belongs to.
#pragma once

#include "Tam3d/Base3dViewer.h"

#include <cstddef>
#include <vector>

namespace KyrHost {

struct ShownPoint {
    Vek_1_1::Vec3d<double> position;  // in the coordinates of the object the view shows
    const Tamv6m2p4i30t0::Object* scan = nullptr;
};

// The `count` drawn scan points nearest `at`, nearest first (fewer when the
// view draws fewer).
std::vector<ShownPoint> nearestShownPoints(const Tamv6m2p4i30t0::Base3dViewer& view,
                                           const Vek_1_1::Vec3d<double>& at, std::size_t count);

} // namespace KyrHost
