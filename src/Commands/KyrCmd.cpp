#include "src/Commands/KyrCmd.h"

#include "src/Commands/CommandFunctor.h"

#include "src/Base/NotAvailable.h"
#include "src/Base/PluginServices.h"
#include "src/Base/VgLogging.h"

#include "TamLib/Models.h"
#include "TamLib/UIDispatcher.h"

#include <mutex>

using Vek_1_1::String;

namespace {

// The token of the last 3-D view toggle that ran; empty at load.
std::mutex g_toggleMutex;
String g_lastView3DToggle(L"");

String lastView3DToggle()
{
    std::lock_guard lock(g_toggleMutex);
    return g_lastView3DToggle;
}

void setLastView3DToggle(const String& token)
{
    std::lock_guard lock(g_toggleMutex);
    g_lastView3DToggle = token;
}

// Runs the host command, or reports it unavailable when the host lacks it.
int runHostCommand(const std::wstring& command, Tam::StateContext& context)
{
    const String host(command);
    if (!Tam::UIDispatcher::getCommand(host)) return reportNotAvailable(host);
    return Tam::UIDispatcher::execute(host, context);
}

} // namespace

KyrCmd::KyrCmd(const wchar_t* token)
    : ActionCommand(String(token), String(token), false, &PluginServices::resourceModule())
{
}

CommandState KyrCmd::state(Tam::StateContext& context)
{
    return guarded(context, [] { return true; });
}

bool KyrCmd::evaluate(Tam::StateContext& context) { return state(context).enabled(); }

Tam::CommandStatus KyrCmd::evaluateStatus(Tam::StateContext& context)
{
    const CommandState s = state(context);
    return {s.accessibility, s.switchability};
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
    CommandState state = hostState(context);
    if (state.accessibility == CommandState::HostAnswer) return state;
    const Tam::AllocMain lock(Tam::Models::instance().context(context.modelContext));
    state.accessibility = enabled() ? CommandState::Enabled : CommandState::Disabled;
    if (switchability) state.switchability = switchability();
    return state;
}

int KyrCmdOnUIThread::execute(Tam::StateContext& context)
{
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

int KryCmdWrapper::execute(Tam::StateContext& context) { return runHostCommand(m_hostCommand, context); }

ToggleCommand_View3D::ToggleCommand_View3D(const wchar_t* token, const wchar_t* hostCommand, std::uint32_t mode)
    : Command(String(token), &PluginServices::resourceModule()), m_hostCommand(hostCommand), m_mode(mode)
{
}

int ToggleCommand_View3D::execute(Tam::StateContext& context)
{
    setLastView3DToggle(name());
    return runHostCommand(m_hostCommand, context);
}

bool ToggleCommand_View3D::isActive() const { return lastView3DToggle() == name(); }

