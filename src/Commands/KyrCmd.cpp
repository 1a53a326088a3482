/*
 * Provides the common behaviour of the plug-in's commands: how a state is worked out, turned into
 * the host's status and, for forwarding commands, taken from a host command. state() is the single
 * source, and evaluate() and evaluateStatus() only convert its answer, so a derived class changes
 * its rule there. guarded() adds the host's say and the model allocation lock around such a rule.
 * The 3-D view tools share one record of the tool started last, kept under its own mutex.
 */
#include "src/Commands/KyrCmd.h"

#include "src/Commands/CommandFunctor.h"

#include "src/Base/PluginResources.h"
#include "src/Base/PluginServices.h"
#include "src/Base/VgLogging.h"
#include "src/DataStructures/ViewSettings.h"
#include "src/Devices/UIState.h"
#include "src/Processing/KyrCmdTools.h"

#include "TamLib/Models.h"
#include "TamLib/UIDispatcher.h"

#include <mutex>

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

// ToggleCommand_View3D::lastStartedCommand.
std::mutex g_lastStartedMutex;
// One value for all tool buttons: starting one tool replaces the name, which is enough to end the
// pressed look of a button with another host command.
String g_lastStartedCommand(L"");

void setLastStartedCommand(const String& token)
{
    std::lock_guard lock(g_lastStartedMutex);
    g_lastStartedCommand = token;
}

// A host command's result; nothing happens (Done, without waiting for the
// host) when the host lacks it.
int runHostCommand(const std::wstring& token)
{
    const String host(token);
    if (!Tam::UIDispatcher::getCommand(host)) return Tam::CommandResult::Done;
    // A command that exists but yields no result also counts as Done, so callers cannot tell this
    // case from a success.
    return KyrCmdTools::excuteCmd(host, true, 10).value_or(Tam::CommandResult::Done);
}

// The toolbar after a view change: the simple toolbar of the interface style.
void refreshToolbar()
{
    if (const SmartPtr<UIState> ui = KyrStartup::uiState()) ui->setUIStyle(static_cast<int>(kSimpleToolbar));
}

} // namespace

// Takes no lock itself; the callers in this file hold the model allocation lock around it, as the
// host command evaluates its status against the model.
CommandState hostCommandState(const wchar_t* token, Tam::StateContext& context)
{
    Tam::CommandInterf* command = Tam::UIDispatcher::getCommand(String(token));
    if (!command) return {CommandState::HostAnswer, 0};
    const Tam::CommandStatus status = command->evaluateStatus(context);
    CommandState state{status.accessibility, 0};
    // A reason is composed only for a command that exists and is disabled. For a command "X" whose
    // status names "no view", the text ends "X is disabled (no view)"; without a reason the
    // brackets are left out.
    if (!state.enabled() && state.accessibility != CommandState::HostAnswer)
        state.missing = "the host's command " + String(token).stringAnsi() + " is disabled" +
                        (status.missing.empty() ? std::string() : " (" + status.missing + ")");
    return state;
}

KyrCmd::KyrCmd(const wchar_t* token)
    : ActionCommand(String(token), String(token), false, &PluginServices::resourceModule())
{
}

CommandState KyrCmd::state(Tam::StateContext& context)
{
    // The lambda's parameter list picks the overload: without a parameter it is the plain rule,
    // with CommandRequirements& the one that can name what is missing.
    return guarded(context, [] { return true; });
}

bool KyrCmd::evaluate(Tam::StateContext& context) { return state(context).enabled(); }

Tam::CommandStatus KyrCmd::evaluateStatus(Tam::StateContext& context)
{
    CommandState s = state(context);
    return {s.accessibility, s.switchability, std::move(s.missing)};
}

int KyrCmd::execute(Tam::StateContext&)
{
    KYR_LOG(1000, L"Execute %s", name().c_str());
    return Tam::CommandResult::Done;
}

CommandState KyrCmd::hostState(Tam::StateContext&) { return {CommandState::Enabled, 0}; }

CommandState KyrCmd::guarded(Tam::StateContext& context, const std::function<bool()>& enabled,
                             const std::function<int()>& switchability)
{
    // Capturing the rule by reference is sound because the inner call has finished with it before
    // this function returns. The requirements object is ignored here, so a plain rule adds no
    // reason when it disables the command.
    return guarded(context, [&enabled](CommandRequirements&) { return enabled(); }, switchability);
}

// Both callbacks run while the allocation lock is held, so they must not wait for a thread that
// needs it. The host is asked before the lock is taken, and its HostAnswer returns without calling
// either callback.
CommandState KyrCmd::guarded(Tam::StateContext& context, const std::function<bool(CommandRequirements&)>& enabled,
                             const std::function<int()>& switchability)
{
    CommandState state = hostState(context);
    if (state.accessibility == CommandState::HostAnswer) return state;
    const Tam::AllocMain lock(Tam::Models::instance().context(context.modelContext));
    CommandRequirements requirements;
    state.accessibility = enabled(requirements) ? CommandState::Enabled : CommandState::Disabled;
    if (!state.enabled()) state.missing = requirements.missing();
    // Also evaluated for a disabled command, so the on/off mark stays correct while the button is
    // greyed; without a callback the host's value is kept.
    if (switchability) state.switchability = switchability();
    return state;
}

int KyrCmdOnUIThread::execute(Tam::StateContext& context)
{
    // execute() is final, so a derived class puts its work into run() and cannot bypass the
    // hand-over to the user-interface thread.
    return CommandHandOff::run(*this, context, [this](Tam::StateContext& c) { return run(c); });
}

KyrCmdConvertFile::KyrCmdConvertFile(const wchar_t* token, std::uint32_t mode, std::uint32_t inputSelection)
    : KyrCmdOnUIThread(token), m_mode(mode), m_inputSelection(inputSelection)
{
}

KryCmdWrapper::KryCmdWrapper(const wchar_t* token, const wchar_t* hostCommand)
    : KyrCmd(token), m_hostCommand(hostCommand)
{
}

CommandState KryCmdWrapper::state(Tam::StateContext& context)
{
    // Needed here because this override does not go through guarded(), which would otherwise take
    // the lock.
    const Tam::AllocMain lock(Tam::Models::instance().context(context.modelContext));
    return hostCommandState(m_hostCommand.c_str(), context);
}

int KryCmdWrapper::execute(Tam::StateContext&) { return runHostCommand(m_hostCommand); }

ToggleCommand_View3D::ToggleCommand_View3D(const wchar_t* token, const wchar_t* hostCommand, std::uint32_t mode)
    : Command(String(token), &PluginServices::resourceModule()), m_hostCommand(hostCommand), m_mode(mode)
{
}

String ToggleCommand_View3D::lastStartedCommand()
{
    std::lock_guard lock(g_lastStartedMutex);
    // The return value is made before the lock guard is destroyed, so the shared string is not
    // read while another thread replaces it.
    return g_lastStartedCommand;
}

CommandState ToggleCommand_View3D::state(Tam::StateContext& context)
{
    const Tam::AllocMain lock(Tam::Models::instance().context(context.modelContext));
    CommandState state = hostCommandState(m_hostCommand.c_str(), context);
    // Both tests are needed. The mode alone would light up each button whose tool uses that mode,
    // and the name alone would keep a button pressed after the view has left the tool.
    const bool active = lastStartedCommand() == String(m_hostCommand) &&
                        RenderTools::isInputMode(context, static_cast<int>(m_mode));
    state.switchability = active ? CommandState::Pressed : CommandState::NotPressed;
    return state;
}

bool ToggleCommand_View3D::evaluate(Tam::StateContext& context) { return state(context).enabled(); }

Tam::CommandStatus ToggleCommand_View3D::evaluateStatus(Tam::StateContext& context)
{
    CommandState s = state(context);
    // The pair of conversions is repeated here because this class derives from the host's Command
    // and not from KyrCmd; keep the two in step.
    return {s.accessibility, s.switchability, std::move(s.missing)};
}

int ToggleCommand_View3D::execute(Tam::StateContext& context)
{
    // Recorded before the viewer is checked and also when the click stops the tool. The button is
    // still released then, as the view is no longer in the tool's mode.
    setLastStartedCommand(String(m_hostCommand));
    if (!context.getActiveViewer()) return Tam::CommandResult::Done;
    int result = Tam::CommandResult::Done;
    // The view's current mode makes this a toggle: the first click finds another mode and starts
    // the host command, the second finds the tool's mode and returns the view to navigation, with
    // the result left at Done.
    if (!RenderTools::isInputMode(context, static_cast<int>(m_mode)))
        result = runHostCommand(m_hostCommand);
    else
        RenderTools::setNavigationMode(context);
    // Runs after starting and after stopping, whatever the result, since either can change the
    // view's mode.
    refreshToolbar();
    return result;
}
