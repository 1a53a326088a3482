// Settings of the active 3-D view for the plug-in's view commands: its
// navigation, its input mode, its camera type and its point size. Only 3-D
// viewers of type 5 or 7 answer; for any other active viewer the getters
// give -1 (false for isInputMode) and the setters change nothing.
// User-interface thread only, where commands run.
#pragma once

#include "TamLib/CommandInterf.h"

namespace RenderTools {

namespace Tam = Tamv6m2p4i30t0;

// The navigation handler's id (24 examine, 25 fly); -1 without one.
int navigationHandler(Tam::StateContext& context);
// Back to navigation: runs "View3d:Fly" in a fly view, else "View3d:Examine".
void setNavigationMode(Tam::StateContext& context);
// Whether the view's top input mode has `id`.
bool isInputMode(Tam::StateContext& context, int id);
// 0 for the camera-type value 1, 1 for 0, -1 for any other value.
int cameraType(Tam::StateContext& context);
// The point size: 0 in pixel mode (2), the size in whole millimetres in
// metric mode (3, rounded to nearest, ties to even), 1000 in other modes.
int getScanPointSettings(Tam::StateContext& context);
// Metric mode with `millimetres` when above 0, else pixel mode; redraws.
void setScanPointSettings(Tam::StateContext& context, int millimetres);

} // namespace RenderTools
