/*
 * Ties commands to UIDispatcher, where each is registered on construction and unregistered on
 * destruction. ActionCommand runs a named action on the context's target and is available only
 * while there is one.
 */
#include "TamLib/Command.h"

#include "TamLib/Object.h"
#include "TamLib/UIDispatcher.h"

namespace Tamv6m2p4i30t0 {

// Registration runs while only the base part exists, so a virtual call made from it would not
// reach a derived class.
Command::Command(const Vek_1_1::String& name, const Vek_1_1::Module* module)
    : m_name(name), m_module(module), m_registered(UIDispatcher::registerCommand(this))
{
}

Command::~Command()
{
    UIDispatcher::unregisterCommand(this);
}

bool Command::evaluate(StateContext&)
{
    return true;
}

int Command::execute(StateContext&)
{
    return CommandResult::NotAvailable;
}

ActionCommand::ActionCommand(const Vek_1_1::String& name, const Vek_1_1::String& action, bool checkable,
                             const Vek_1_1::Module* module)
    : Command(name, module), m_action(action), m_checkable(checkable)
{
}

bool ActionCommand::evaluate(StateContext& context)
{
    return target(context) != nullptr;
}

int ActionCommand::execute(StateContext& context)
{
    Object* object = target(context);
    if (!object) {
        return CommandResult::NoTarget;
    }
    // Done means that a target was there; nothing is learned here about how the action went.
    object->executeAction(m_action);
    return CommandResult::Done;
}

Object* ActionCommand::target(StateContext& context)
{
    return context.target;
}

} // namespace Tamv6m2p4i30t0
