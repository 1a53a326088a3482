/*
 * Wraps the host's start and end views of scan placement as two plug-in commands. Each state
 * method asks the host about its own command first, then takes over the accessibility of the view
 * it would run. The start command is a toggle that also refuses during a recording or pending
 * processing; the end command does not test for these. Both run methods go through
 * runPlacementView, which restores the simple toolbar.
 */
#include "src/Commands/EasyRegCommands.h"
#include "src/Commands/CommandNeeds.h"

#include "src/Base/PluginResources.h"
#include "src/Devices/UIState.h"
#include "src/Processing/KyrCmdTools.h"

#include "TamLib/EasyRegistration.h"
#include "TamLib/Models.h"
#include "TamLib/UIDispatcher.h"

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

const wchar_t* const kStartPlacement = L"Quarn:EasyRegistrationView";
const wchar_t* const kEndPlacement = L"Quarn:EndEasyRegistrationView";


void runPlacementView(const wchar_t* token)
{
    // The result is not looked at: the simple toolbar comes back even when the view did not run.
    KyrCmdTools::excuteCmd(String(token), true, 10);
    if (const SmartPtr<UIState> ui = KyrStartup::uiState()) ui->setUIStyle(static_cast<int>(kSimpleToolbar));
}

} // namespace

CommandState KyrCmdStartEasyReg::state(Tam::StateContext& context)
{
    CommandState state = hostState(context);
    // A host answer of 1 is passed on untouched, before the lock is taken.
    if (state.accessibility == CommandState::HostAnswer) return state;
    const Tam::AllocMain lock(Tam::Models::instance().context(context.modelContext));
    const bool active = Tam::EasyRegistration::isEasyRegActivated();
    // The view asked here must be the one run would start. The lock taken above covers both the
    // mode query and this evaluation.
    const CommandState view = hostCommandState(active ? kEndPlacement : kStartPlacement, context);
    state.accessibility = view.accessibility;
    state.missing = view.missing;
    CommandRequirements need;
    // Runs after the view's answer is copied, so running work overrides it: an enabled view (3)
    // becomes disabled (2) with the work as the reason.
    if (!CommandNeeds::noRunningWork(need)) {
        state.accessibility = CommandState::Disabled;
        state.missing = need.missing();
    }
    state.switchability = active ? CommandState::Pressed : CommandState::NotPressed;
    return state;
}

int KyrCmdStartEasyReg::run(Tam::StateContext& context)
{
    const Tam::AllocMain lock(Tam::Models::instance().context(context.modelContext));
    // Reads the mode again under the lock instead of relying on the last evaluation, so the toggle
    // follows the mode at execution.
    runPlacementView(Tam::EasyRegistration::isEasyRegActivated() ? kEndPlacement : kStartPlacement);
    return Tam::CommandResult::Done;
}

CommandState KyrCmdEndEasyReg::state(Tam::StateContext& context)
{
    CommandState state = hostState(context);
    if (state.accessibility == CommandState::HostAnswer) return state;
    const Tam::AllocMain lock(Tam::Models::instance().context(context.modelContext));
    const CommandState view = hostCommandState(kEndPlacement, context);
    state.accessibility = view.accessibility;
    state.missing = view.missing;
    return state;
}

int KyrCmdEndEasyReg::run(Tam::StateContext& context)
{
    // state takes and releases its own lock before the one below is taken. Both 1 and 2 count as
    // not enabled, so the command then does nothing.
    if (!state(context).enabled()) return Tam::CommandResult::Done;
    const Tam::AllocMain lock(Tam::Models::instance().context(context.modelContext));
    runPlacementView(kEndPlacement);
    return Tam::CommandResult::Done;
}
