// Command tokens to execute, from the command line and from script files.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace KyrHost {

struct ScriptCommand {
    std::string token;
    std::string origin;  // "FILE:LINE" or "--run"
};

// Reads a script: one token per line; blank lines and text from '#' on are
// ignored. Throws std::runtime_error naming the file (and line) when the file
// cannot be read or a line holds more than one word.
std::vector<ScriptCommand> readScript(const std::filesystem::path& file);

// Throws std::runtime_error naming the origin of the first token that
// `isKnown` refuses.
void checkTokens(const std::vector<ScriptCommand>& commands, const std::function<bool(const std::string&)>& isKnown);

} // namespace KyrHost
