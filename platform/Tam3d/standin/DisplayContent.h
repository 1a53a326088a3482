// Builds the display content of a view from the host object it shows (the
// rules are in Tam3d/DisplayObjects.h).
#pragma once

#include "Tam3d/DisplayObjects.h"
#include "Tam3d/VisibilityManager.h"

namespace Tamv6m2p4i30t0 {

// Fills `root` with the display objects and geometry of its object. Call
// with the root's display write lock held.
void buildDisplayContent(_3Root& root, const VisibilityManager& layers);
// The splats drawn now: the points of the shown point sets (in their draw
// colour and size factor), lines and spheres, in root coordinates. Call with
// the display lock held.
PointGeometry drawnPoints(const _3Root& root);

} // namespace Tamv6m2p4i30t0
