/*
 * Keeps one process-wide registry of commands by token and a second table from numeric ids to
 * tokens, both under one reader-writer lock: lookups share it, changes take it alone. An id is
 * resolved in two steps, id to token and then token to command, so a table may be added before its
 * commands are registered. Commands are held as plain pointers that nothing here deletes.
 */
#include "TamLib/UIDispatcher.h"

#include <map>
#include <mutex>
#include <shared_mutex>

namespace Tamv6m2p4i30t0 {

namespace {
struct Registry {
    std::shared_mutex mutex;
    std::map<Vek_1_1::String, CommandInterf*> commands;
    std::map<unsigned, Vek_1_1::String> ids;
};

// Built on first use, so commands of any library may register while it loads.
Registry& registry()
{
    static Registry instance;
    return instance;
}
} // namespace

CommandInterf* UIDispatcher::getCommand(const Vek_1_1::String& token)
{
    Registry& r = registry();
    std::shared_lock lock(r.mutex);
    const auto it = r.commands.find(token);
    return it == r.commands.end() ? nullptr : it->second;
}

bool UIDispatcher::registerCommand(CommandInterf* command)
{
    if (!command || command->name().isEmpty()) {
        return false;
    }
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    // emplace never replaces: a second command under a taken name yields false and the first one
    // stays.
    return r.commands.emplace(command->name(), command).second;
}

void UIDispatcher::unregisterCommand(CommandInterf* command)
{
    if (!command) {
        return;
    }
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    const auto it = r.commands.find(command->name());
    // Comparing the pointer keeps a command that was refused as a duplicate from removing the
    // holder of its name.
    if (it != r.commands.end() && it->second == command) {
        r.commands.erase(it);
    }
}

std::vector<Vek_1_1::String> UIDispatcher::commandNames()
{
    Registry& r = registry();
    std::shared_lock lock(r.mutex);
    std::vector<Vek_1_1::String> names;
    names.reserve(r.commands.size());
    for (const auto& entry : r.commands) names.push_back(entry.first);
    return names;
}

void UIDispatcher::addCommandTable(const std::vector<std::pair<unsigned, Vek_1_1::String>>& table)
{
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    // Here a repeated id takes the later token.
    for (const auto& [id, token] : table) r.ids[id] = token;
}

CommandInterf* UIDispatcher::getCommandById(unsigned id)
{
    Vek_1_1::String token;
    {
        // The inner scope drops the shared lock before getCommand locks again, since one thread
        // must not lock a std::shared_mutex twice.
        Registry& r = registry();
        std::shared_lock lock(r.mutex);
        const auto it = r.ids.find(id);
        if (it == r.ids.end()) return nullptr;
        token = it->second;
    }
    return getCommand(token);
}

unsigned UIDispatcher::getLocalID(const Vek_1_1::String& token)
{
    Registry& r = registry();
    std::shared_lock lock(r.mutex);
    // Walks in ascending id order, so the lowest id wins when several share a token.
    for (const auto& [id, name] : r.ids)
        if (name == token) return id;
    return 0;
}

int UIDispatcher::execute(const Vek_1_1::String& token, StateContext& context)
{
    CommandInterf* command = getCommand(token);
    // No lock is held while the command runs, so it may itself use the dispatcher.
    return command ? command->execute(context) : CommandResult::NotAvailable;
}

} // namespace Tamv6m2p4i30t0
