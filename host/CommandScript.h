// The host's script: what a user does in the host, one action a line, from
// script files and from the command line (--run, one line each). A line is a
// command token, or a verb of the verb table (ScriptVerbs.h) with its words;
// blank lines and text from '#' on are ignored, double quotes group words.
#pragma once

#include "ScriptWords.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace KyrHost {

struct ScriptCommand {
    std::string verb;              // empty: a command token line
    std::vector<ScriptWord> args;  // the words after the verb; a token line: the token
    std::string origin;            // "FILE:LINE" or "--run TEXT"
    // The command token the line runs (a token line, press); empty for the other verbs.
    std::string token;

    std::vector<std::string> argTexts() const;
};

// One line; nothing for a blank or comment line. Throws std::runtime_error
// "ORIGIN: why" for a line the grammar refuses (unknown verb, wrong number of
// words, an unknown answer word, an unbalanced quote ...).
std::optional<ScriptCommand> parseScriptLine(const std::string& line, const std::string& origin);

// Reads a script file whole. Throws std::runtime_error naming the file (and
// line) when the file cannot be read or a line is refused.
std::vector<ScriptCommand> readScript(const std::filesystem::path& file);

// Throws std::runtime_error naming the origin of the first command token
// that `isKnown` refuses.
void checkTokens(const std::vector<ScriptCommand>& commands, const std::function<bool(const std::string&)>& isKnown);

} // namespace KyrHost
