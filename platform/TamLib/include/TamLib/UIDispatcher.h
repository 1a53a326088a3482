// The host's command registry: commands register by name (their token) and
// are found by token. Safe to use from any thread; commands register while
// libraries load and unregister when they unload.
#pragma once

#include "TamLib/CommandInterf.h"

#include <vector>

namespace Tamv6m2p4i30t0 {

class UIDispatcher {
public:
    // The command registered under `token` (exact match), null when none.
    static CommandInterf* getCommand(const Vek_1_1::String& token);
    // False (and nothing changed) for a null name or a name already taken.
    static bool registerCommand(CommandInterf* command);
    // Removes the command when it is the one registered under its name.
    static void unregisterCommand(CommandInterf* command);
    static std::vector<Vek_1_1::String> commandNames();

    // Finds and executes; NotAvailable for an unknown token.
    static int execute(const Vek_1_1::String& token, StateContext& context);
};

} // namespace Tamv6m2p4i30t0
