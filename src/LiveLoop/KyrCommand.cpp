/*
 * Implements when the commands are enabled and what they execute. Dispatcher commands depend on a
 * registered handler for their token, while the others decide by their flags and the selected
 * target.
 */
#include "src/LiveLoop/KyrCommand.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/KyrCmdDispatcher.h"
#include "src/Base/NotAvailable.h"
#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"
#include "src/Base/ServiceSlot.h"
#include "src/DataStructures/Sequence.h"

#include "TamLib/DlgBase.h"
#include "TamLib/Models.h"

using Vek_1_1::String;

KyrDispatcherCommand::KyrDispatcherCommand(const wchar_t* token)
    : ActionCommand(String(token), String(token), false, &PluginServices::resourceModule())
{
}

bool KyrDispatcherCommand::evaluate(Tam::StateContext&)
{
    // Without a dispatcher the command is simply disabled.
    const auto dispatcher = PluginServices::dispatcher();
    if (!dispatcher) return false;
    Tam::AllocMain lock(Tam::Models::instance().context(-1));
    return dispatcher->hasHandler(name());
}

Tam::Object* KyrDispatcherCommand::target(Tam::StateContext&) { return PluginServices::dispatcher().get(); }

KyrCommand::KyrCommand(const wchar_t* token, std::uint32_t flags)
    : ActionCommand(String(token), String(token), false, &PluginServices::resourceModule()), m_flags(flags)
{
}

bool KyrCommand::evaluate(Tam::StateContext& context)
{
    // Tested first, so a command with both flags set stays disabled whatever is selected.
    if (m_flags & kDisabled) return false;
    if (m_flags & kOneSequence) {
        // The class is looked up by name at each evaluation; if it is not found, or there is no
        // target, the command is disabled.
        const Vek_1_1::TamClass* sequence = Vek_1_1::TamClass::find(String(L"Sequence"));
        return sequence && context.target && context.target->isKindOf(sequence);
    }
    return true;
}

// Derived commands with behaviour override this; the rest report their own token.
int KyrCommand::execute(Tam::StateContext&) { return reportNotAvailable(name()); }

int KyrCommand_ViewTrackingDetails::execute(Tam::StateContext& context)
{
    // The selection is tested again: the command may be executed without an evaluation before.
    if (!evaluate(context)) return Tam::CommandResult::NoTarget;
    // The class test in evaluate yields no typed pointer, so the cast supplies it and its null
    // result is handled as well.
    auto* sequence = dynamic_cast<Tam::Sequence*>(context.target);
    if (!sequence) return Tam::CommandResult::NoTarget;
    sequence->createTrackingDetailsView();
    return Tam::CommandResult::Done;
}
