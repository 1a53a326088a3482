// Builds the display content of a view from the host object it shows (the
// rules are in Tam3d/DisplayObjects.h).
#pragma once

#include "Tam3d/DisplayObjects.h"
#include "Tam3d/VisibilityManager.h"

namespace Tamv6m2p4i30t0 {

// Fills `root` with the display objects and geometry of its object. Call
// with the root's display write lock held.
void buildDisplayContent(_3Root& root, const VisibilityManager& layers);

} // namespace Tamv6m2p4i30t0
