/*
 * Holds the commands that change how the project is shown: toolbar style, window layout, point
 * size and navigation. Some pass a token on to the host, others change options or render settings
 * themselves and then rebuild the toolbar so that it matches. Where a command cycles through
 * values, a small pure function gives the next one, and a view value of -1 means there is no
 * suitable view.
 */
#include "src/Commands/ViewCommands.h"
#include "src/Commands/CommandNeeds.h"

#include "src/Commands/PluginToolbar.h"

#include "src/Base/Options.h"
#include "src/Base/PluginResources.h"
#include "src/Base/PluginServices.h"
#include "src/Base/ProgressChannel.h"
#include "src/Processing/KyrCmdTools.h"

#include "src/DataStructures/ViewSettings.h"
#include "src/Devices/UIState.h"

#include "Tam3d/Base3dViewer.h"
#include "TamLib/AppInterface.h"
#include "TamLib/Attr.h"
#include "TamLib/Models.h"
#include "TamLib/UIDispatcher.h"

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

CommandState KyrCmdMain::state(Tam::StateContext& context)
{
    return guarded(context, [](CommandRequirements& need) { return CommandNeeds::noRunningWork(need); });
}

namespace {

// The simple toolbar, built by the interface style the options name.
void refreshToolbar()
{
    if (const SmartPtr<UIState> ui = KyrStartup::uiState()) ui->setUIStyle(static_cast<int>(kSimpleToolbar));
}

// The tablet style turns the host's two desktop settings off (each read first, written only when on).
void turnDesktopSettingsOff()
{
    const SmartPtr<Tam::AppInterface> app = Tam::Models::instance().appInterface();
    if (!app) return;
    // An attribute that is missing or not a bool makes the cast null and is passed over, so one
    // absent setting does not stop the other.
    for (const std::uint32_t token : {Tam::AppInterface::DesktopPanels, Tam::AppInterface::DesktopToolTips})
        if (auto* setting = dynamic_cast<Tam::Attr<bool>*>(app->getAttribute(token)); setting && setting->value())
            setting->setValue(false);
}

// A host command's result; nothing happens (Done) when the host lacks it.
int runHostCommand(const wchar_t* token)
{
    // An empty optional means there was no result to pass on, and it is turned into Done.
    return KyrCmdTools::excuteCmd(String(token), true, 10).value_or(Tam::CommandResult::Done);
}

} // namespace

int KyrCmdMain::run(Tam::StateContext&)
{
    refreshToolbar();
    clearProgressMessage(L"message:");
    // Without a project the user is led to the site selection; its result does not affect this
    // command's.
    if (!KyrCmdTools::hasProjectDirectory()) KyrCmdTools::excuteCmd(String(L"Quarn:ViewSiteSelection"), true, 10);
    return Tam::CommandResult::Done;
}

int KyrCmdInterfaceStyle::run(Tam::StateContext& context)
{
    const SmartPtr<Options> options = PluginServices::opts();
    if (!options) return Tam::CommandResult::Failed;
    // One class serves several style tokens, and the command's own name tells which style was
    // chosen.
    if (name() == String(L"KyrCmd:TolvaneUI")) turnDesktopSettingsOff();
    // Stored before the toolbar is set up, since the toolbar is built from the style in the
    // options. Without a user-interface state the choice is still kept.
    options->UIStyle(name());
    if (const SmartPtr<UIState> ui = KyrStartup::uiState()) {
        PluginToolbar::setupToolbar(*ui, context);
        PluginToolbar::applyTouchScale(*ui, context);
    }
    return Tam::CommandResult::Done;
}

CommandState KyrCmdToggleRecordingViewMode::state(Tam::StateContext& context)
{
    return guarded(context, [](CommandRequirements& need) { return need(KyrCmdTools::recordingRuns(), "no recording runs"); });
}

// Cycles 3, 1, 2 and back to 3; any unknown value also goes to 3, so the cycle recovers by itself.
int KyrCmdToggleRecordingViewMode::nextLayout(int layout)
{
    if (layout == 1) return 2;
    if (layout == 3) return 1;
    return 3;
}

int KyrCmdToggleRecordingViewMode::execute(Tam::StateContext& context)
{
    const SmartPtr<Options> options = PluginServices::opts();
    if (!options) return Tam::CommandResult::Failed;
    {
        // One lock spans the read and both writes, so the two options change together. It ends
        // with the block, before the icon is updated.
        const Tam::AllocMain lock(Tam::Models::instance().context(context.modelContext));
        // The live value decides: with live layout 1 both options become 2, whatever the stored
        // one held.
        const int next = nextLayout(options->trackingWindowLayoutLive());
        options->trackingWindowLayoutLive(next);
        options->trackingWindowLayout(next);
    }
    KyrCmdTools::updateViewModeIcon();
    return Tam::CommandResult::Done;
}

CommandState KyrCmd3DView::state(Tam::StateContext& context)
{
    const Tam::AllocMain lock(Tam::Models::instance().context(context.modelContext));
    CommandState state = hostCommandState(L"Quarn:View3d", context);
    CommandRequirements need;
    // Can just narrow the host's answer: a view the host has disabled keeps its state and reason,
    // and an enabled one is disabled when no project folder exists.
    if (state.enabled() && !CommandNeeds::projectFolder(need)) {
        state.accessibility = CommandState::Disabled;
        state.missing = need.missing();
    }
    return state;
}

int KyrCmd3DView::execute(Tam::StateContext&) { return runHostCommand(L"Quarn:View3d"); }

CommandState KyrCmdBrushSelector::state(Tam::StateContext& context)
{
    return guarded(context, [&context](CommandRequirements& need) {
        return CommandNeeds::userInterfaceState(need) && CommandNeeds::projectView(context, need) &&
               CommandNeeds::projectFolder(need) && CommandNeeds::noRunningWork(need);
    });
}

int KyrCmdBrushSelector::execute(Tam::StateContext&) { return runHostCommand(L"View3d:SelectBrush3d"); }

CommandState KyrCmdPointSize::state(Tam::StateContext& context)
{
    return guarded(context, [&context](CommandRequirements& need) {
        return need(RenderTools::getScanPointSettings(context) != -1, "no 3-D view with scan points is active");
    });
}

// Steps through 0, 1, 2, 4 and back to 0. A value outside the series, such as 3, restarts at 0.
int KyrCmdPointSize::nextLevel(int level)
{
    switch (level) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 4;
    default: return 0;
    }
}

int KyrCmdPointSize::run(Tam::StateContext& context)
{
    // Without an active 3-D view nothing happens.
    const int level = RenderTools::getScanPointSettings(context);
    // Tested again although state() requires it, because -1 would otherwise reach nextLevel() and
    // be set as level 0.
    if (level == -1) return Tam::CommandResult::Done;
    RenderTools::setScanPointSettings(context, nextLevel(level));
    refreshToolbar();
    return Tam::CommandResult::Done;
}

CommandState KyrCmdToggleNaviagtion::state(Tam::StateContext& context)
{
    return guarded(context, [&context](CommandRequirements& need) {
        return need(RenderTools::navigationHandler(context) != -1, "no 3-D view is active");
    });
}

int KyrCmdToggleNaviagtion::execute(Tam::StateContext& context)
{
    if (!context.getActiveViewer()) return Tam::CommandResult::Done;
    // Any mode other than examine switches to examine, so the toggle has a defined result for
    // further modes too.
    const bool examining = RenderTools::navigationHandler(context) == Tam::Base3dViewer::kExamineNavigation;
    const int result = runHostCommand(examining ? L"View3d:Fly" : L"View3d:Examine");
    // Follows the host command so that the toolbar is rebuilt after the mode change, and runs
    // whatever the result was.
    refreshToolbar();
    return result;
}

CommandState KyrCmdNeverEnabled::state(Tam::StateContext& context)
{
    // The constant false makes the requirement fail on each query, and the text gives the reason.
    return guarded(context, [](CommandRequirements& need) { return need(false, "it is a placeholder, never enabled"); });
}
