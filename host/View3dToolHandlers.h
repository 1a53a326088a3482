// The handlers of the host's 3-D view tools (View3dTools.h): what each tool
// does with the user's picks.
#pragma once

#include "View3dTools.h"

#include "Tam3d/Base3dViewer.h"

namespace KyrHost {

// The picked point becomes the camera's rotation point.
Vek_1_1::SmartPtr<Tamv6m2p4i30t0::ViewInputHandler> makeRotationPointTool(View3dToolResults& results);
// The camera rolls about its viewing axis until the normal of the surface
// around the picked point (on the side the camera sees) points straight up
// in the picture; it keeps its place and direction.
Vek_1_1::SmartPtr<Tamv6m2p4i30t0::ViewInputHandler> makeUpsideTool(View3dToolResults& results);
// Distances between pairs of picks.
Vek_1_1::SmartPtr<Tamv6m2p4i30t0::ViewInputHandler> makeMeasureTool(View3dToolResults& results);
// White balance of the picked scan from the picture's colour around the pick.
Vek_1_1::SmartPtr<Tamv6m2p4i30t0::ViewInputHandler> makeWhiteBalanceTool(View3dToolResults& results);

} // namespace KyrHost
