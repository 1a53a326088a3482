// The verbs of the host's script, in one table: each entry names its word,
// its usage, how many words it takes, what it checks before anything runs,
// the command token it runs (checked against the host's commands before
// anything runs) and what it does when its line runs. A verb is added with
// one entry of scriptVerbs().
#pragma once

#include "ScriptWords.h"

#include <functional>
#include <string>
#include <vector>

namespace KyrHost {

class ScriptSession;
struct ScriptCommand;

struct ScriptVerb {
    const char* word;
    const char* usage;
    int fewest;  // words after the verb
    int most;    // below 0: no limit
    // Throws std::runtime_error with the reason when the words cannot be run; may be empty.
    std::function<void(const std::vector<ScriptWord>& args)> check;
    // The command token the line runs; may be empty.
    std::function<std::string(const std::vector<ScriptWord>& args)> token;
    // Runs the line; false when it was refused or failed (said on stderr).
    std::function<bool(ScriptSession& session, const ScriptCommand& command)> run;
    // One line of the help text.
    const char* help;
};

const std::vector<ScriptVerb>& scriptVerbs();
// Null for a word that is no verb.
const ScriptVerb* findScriptVerb(const std::string& word);

} // namespace KyrHost
