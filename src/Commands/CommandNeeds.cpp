/*
 * Tests shared by the command rules: each passes one condition and its reason to
 * CommandRequirements, which keeps the first reason that fails and hands the condition back. Rules
 * can therefore chain them with &&, and the order of the chain decides which reason a disabled
 * command shows.
 */
#include "src/Commands/CommandNeeds.h"

#include "src/Base/PluginServices.h"
#include "src/Devices/UIState.h"
#include "src/Processing/KyrCmdTools.h"

#include "Tam3d/Base3dViewer.h"
#include "TamLib/EasyRegistration.h"

namespace CommandNeeds {

bool userInterfaceState(CommandRequirements& need)
{
    return need(bool(KyrStartup::uiState()), "the plug-in has not set up its user interface");
}

bool projectFolder(CommandRequirements& need)
{
    return need(KyrCmdTools::hasProjectDirectory(), "the project has no folder of its own (no project is open)");
}

bool noRecording(CommandRequirements& need) { return need(!KyrCmdTools::recordingRuns(), "a recording runs"); }

bool noPendingProcessing(CommandRequirements& need)
{
    return need(!KyrCmdTools::postProcessingRuns(), "processing is pending");
}

bool noScanPlacement(CommandRequirements& need)
{
    return need(!Tamv6m2p4i30t0::EasyRegistration::isEasyRegActivated(), "scan placement is active");
}

bool projectView(const Tamv6m2p4i30t0::StateContext& context, CommandRequirements& need)
{
    const auto* view = dynamic_cast<const Tamv6m2p4i30t0::Base3dViewer*>(context.getActiveViewer());
    // The cast gives null both without an active viewer and for a viewer of another kind. The &&
    // stops there, so typeNumber is asked only of a real 3-D view.
    return need(view != nullptr, "no 3-D view is active") &&
           need(view->typeNumber() == 5, "the active view is no 3-D view of the project");
}

} // namespace CommandNeeds
