/*
 * Polls until the host is ready, then looks the command up and runs it in the current model
 * context.
 */
#include "src/Base/HostCommand.h"

#include "TamLib/AppInterface.h"
#include "TamLib/Command.h"
#include "TamLib/Models.h"
#include "TamLib/UIDispatcher.h"

#include <thread>

namespace Tam = Tamv6m2p4i30t0;

namespace HostCommand {

std::optional<int> execute(const Vek_1_1::String& token, bool direct, int waitSeconds)
{
    Tam::Models& models = Tam::Models::instance();
    // Ten steps of 100 ms make a second; 0 seconds still gives one check, without sleeping.
    const long steps = static_cast<long>(waitSeconds) * 10;
    for (long step = 0; !(models.context(-1) && models.appInterface()); ++step) {
        if (step >= steps) return std::nullopt;
        std::this_thread::sleep_for(kWaitStep);
    }
    Tam::CommandInterf* command = Tam::UIDispatcher::getCommand(token);
    if (!command) return std::nullopt;
    Tam::StateContext context;
    context.modelContext = models.context(-1)->id();
    // The qualified call skips an override of execute in a derived class; other kinds of command
    // run their own.
    if (!direct)
        if (auto* action = dynamic_cast<Tam::ActionCommand*>(command)) return action->ActionCommand::execute(context);
    return command->execute(context);
}

} // namespace HostCommand
