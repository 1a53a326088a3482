#include "TamLib/ObjectCommands.h"

#include "ObjectReactions.h"

#include "TamLib/Attr.h"
#include "TamLib/Command.h"
#include "TamLib/HostValues.h"
#include "TamLib/Object.h"
#include "TamLib/Observer.h"
#include "TamLib/UIDispatcher.h"
#include "VekBase/String.h"

#include <atomic>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

std::atomic<bool> g_actionInstalled{false};

class DeleteObjectCommand : public Command {
public:
    DeleteObjectCommand() : Command(String(L"Object:Delete"), nullptr) {}

    bool evaluate(StateContext& context) override { return context.target && context.target->treeParent(); }

    int execute(StateContext& context) override
    {
        const SmartPtr<Object> object(context.target);
        if (!object) return CommandResult::NoTarget;
        bool taken = false;
        if (Object* parent = object->getParent())
            taken = parent->rmChild(object.get());
        else if (AttrContainer* owner = object->getOwner())
            taken = owner->rmField(object.get());
        if (!taken) return CommandResult::Failed;
        object->executeAction(String(AttrStrings::key(0)));
        return CommandResult::Done;
    }
};

} // namespace

void commandExecutionAction(Attribute& attribute)
{
    if (!g_actionInstalled.load() || attribute.token() != BaseToken::Command) return;
    auto* object = dynamic_cast<Object*>(attribute.getLocation());
    if (!object) return;
    if (attribute.getValueAsString() != String(AttrStrings::key(158))) return;
    const auto* info = attribute.lookupNotifyInfo<InfoStringMapInfo>();
    if (!info || !info->hasKey(String(kCommandNameKey))) return;
    CommandInterf* command = UIDispatcher::getCommand(info->getInfoByKey(String(kCommandNameKey)));
    if (!command) return;
    StateContext context;
    context.target = object;
    command->execute(context);
}

void installObjectCommands()
{
    // Kept for the life of the process (the command registry may go first).
    [[maybe_unused]] static DeleteObjectCommand* volatile const command = new DeleteObjectCommand();
    g_actionInstalled.store(true);
}

} // namespace Tamv6m2p4i30t0
