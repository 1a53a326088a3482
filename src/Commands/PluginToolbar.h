// The plug-in's toolbar in the host: which toolbar the interface style
// shows (simple 52135 for the tablet style, small 52136 for the desktop
// style), the images of the simple toolbar's buttons by the state of the
// device, the processing and single commands, its button labels, and the
// interface scale for touch screens. The state lives in UIState; these
// functions build and refresh the toolbar from it. User-interface thread
// only; no lock is taken beyond the state's own.
#pragma once

#include "src/Devices/UIState.h"

#include "TamLib/CommandInterf.h"
#include "VekBase/String.h"

namespace Tamv6m2p4i30t0 {
class ToolbarWindow;
}

namespace PluginToolbar {

namespace Tam = Tamv6m2p4i30t0;

// Chooses the toolbar by the option "UIStyle" and builds it when the toolbar
// or the style changed (always the first time), then refreshes its images
// and, unless it is the small toolbar, its labels. Nothing without the
// host's application interface.
void setupToolbar(UIState& state, Tam::StateContext& context);
// The simple toolbar's button images; 1 for a missing window, else 0.
int updateRibbonCommands(UIState& state, Tam::ToolbarWindow* window, Tam::StateContext& context);
// The simple toolbar's button labels and the text-label switch ("ShowToolbarText");
// 1 for a missing window, else 0.
int updateToolbarTexts(UIState& state, Tam::ToolbarWindow* window, Tam::StateContext& context);
// The host's interface scale: 1.6 for the tablet style (the option
// "UIStyle", respecting case) on a ready integrated touch digitizer, else 1.0. Nothing without the application interface.
void applyTouchScale(const UIState& state, Tam::StateContext& context);

// The calibrate button's image for the device (`current` outside the device
// images stays); the process button's image for the processing state.
int deviceStatusImage(int current, const VgCaptureDevice::DeviceDescription& device);
int processingImage(int current, int processingState);
// The label of a command: the fourth piece of the string resource `id` of
// `module` (empty pieces counted); empty with fewer pieces.
Vek_1_1::String commandLabel(unsigned id, const Vek_1_1::Module* module);

} // namespace PluginToolbar
