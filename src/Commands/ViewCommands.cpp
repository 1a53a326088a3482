#include "src/Commands/ViewCommands.h"

#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"
#include "src/Base/ProgressChannel.h"
#include "src/Processing/KyrCmdTools.h"

#include "TamLib/Models.h"

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

CommandState KyrCmdMain::state(Tam::StateContext& context)
{
    return guarded(context, [] { return !KyrCmdTools::recordingRuns() && !KyrCmdTools::postProcessingRuns(); });
}

int KyrCmdMain::run(Tam::StateContext&)
{
    // The toolbar of the interface style the options name.
    if (const SmartPtr<Options> options = PluginServices::opts()) {
        const String style = options->UIStyle();
        if (style == String(L"KyrCmd:QuarnUI") || style == String(L"KyrCmd:TolvaneUI"))
            KyrCmdTools::excuteCmd(style, true, 10);
    }
    clearProgressMessage(L"message:");
    if (!KyrCmdTools::hasProjectDirectory()) KyrCmdTools::excuteCmd(String(L"Quarn:ViewSiteSelection"), true, 10);
    return Tam::CommandResult::Done;
}

int KyrCmdInterfaceStyle::run(Tam::StateContext&)
{
    const SmartPtr<Options> options = PluginServices::opts();
    if (!options) return Tam::CommandResult::Failed;
    options->UIStyle(name());
    return Tam::CommandResult::Done;
}

CommandState KyrCmdToggleRecordingViewMode::state(Tam::StateContext& context)
{
    return guarded(context, [] { return KyrCmdTools::recordingRuns(); });
}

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
        const Tam::AllocMain lock(Tam::Models::instance().context(context.modelContext));
        const int next = nextLayout(options->trackingWindowLayoutLive());
        options->trackingWindowLayoutLive(next);
        options->trackingWindowLayout(next);
    }
    KyrCmdTools::updateViewModeIcon();
    return Tam::CommandResult::Done;
}

CommandState KyrCmdNeverEnabled::state(Tam::StateContext& context)
{
    return guarded(context, [] { return false; });
}
