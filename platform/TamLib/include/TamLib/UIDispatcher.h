// The host's command registry: commands register by name (their token) and
// are found by token, or by the menu and toolbar id that a library's command
// table (its COMMANDS.XML, as data) gives the token. Safe to use from any
// thread; commands register while libraries load and unregister when they
// unload.
#pragma once

#include "TamLib/CommandInterf.h"

#include <utility>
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

    // A library's command table: (id, token) pairs; a later table's id wins.
    static void addCommandTable(const std::vector<std::pair<unsigned, Vek_1_1::String>>& table);
    // The command the table names for `id`; null when the id or its token is unknown.
    static CommandInterf* getCommandById(unsigned id);
    // The id the tables give `token` (its local id); 0 when none does.
    static unsigned getLocalID(const Vek_1_1::String& token);

    // Finds and executes; NotAvailable for an unknown token.
    static int execute(const Vek_1_1::String& token, StateContext& context);
};

} // namespace Tamv6m2p4i30t0
