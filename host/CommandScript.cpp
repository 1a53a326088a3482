#include "CommandScript.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace KyrHost {

std::vector<ScriptCommand> readScript(const std::filesystem::path& file)
{
    std::ifstream in(file);
    if (!in) {
        throw std::runtime_error(file.string() + ": cannot read the script file");
    }
    std::vector<ScriptCommand> commands;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (const auto hash = line.find('#'); hash != std::string::npos) {
            line.erase(hash);
        }
        std::istringstream words(line);
        std::string token;
        std::string extra;
        if (!(words >> token)) {
            continue;
        }
        const std::string origin = file.string() + ":" + std::to_string(number);
        if (words >> extra) {
            throw std::runtime_error(origin + ": one command token per line expected, found '" + extra + "' after '" +
                                     token + "'");
        }
        commands.push_back({token, origin});
    }
    if (in.bad()) {
        throw std::runtime_error(file.string() + ": reading the script file failed");
    }
    return commands;
}

void checkTokens(const std::vector<ScriptCommand>& commands, const std::function<bool(const std::string&)>& isKnown)
{
    for (const ScriptCommand& command : commands) {
        if (!isKnown(command.token)) {
            throw std::runtime_error(command.origin + ": unknown command token '" + command.token + "'");
        }
    }
}

} // namespace KyrHost
