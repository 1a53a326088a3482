/*
 * Parses script lines into ScriptCommand values, each carrying the origin that error messages
 * start with. parseScriptLine splits a line into words and looks the first one up in the verb
 * table; verbLine validates the words of a known verb, and a lone unknown word becomes a command
 * token. readScript applies this to a file and stops at the first refused line. Whether tokens
 * exist is decided only by checkTokens, which the caller runs on the parsed commands.
 */
#include "CommandScript.h"

#include "ScriptVerbs.h"

#include <fstream>
#include <stdexcept>

namespace KyrHost {

std::vector<std::string> ScriptCommand::argTexts() const
{
    std::vector<std::string> texts;
    for (const ScriptWord& word : args) texts.push_back(word.text);
    return texts;
}

namespace {

// A negative `most` means no upper limit. Limits 1 and 3 give "1 to 3", 2 and 2 give "2".
std::string arityText(const ScriptVerb& verb)
{
    if (verb.most < 0) return "at least " + std::to_string(verb.fewest);
    if (verb.fewest == verb.most) return std::to_string(verb.fewest);
    return std::to_string(verb.fewest) + " to " + std::to_string(verb.most);
}

ScriptCommand verbLine(const ScriptVerb& verb, std::vector<ScriptWord> args, const std::string& origin)
{
    const int count = static_cast<int>(args.size());
    // The count is tested before verb.check runs, so a check can rely on having a permitted number
    // of words.
    if (count < verb.fewest || (verb.most >= 0 && count > verb.most))
        throw std::runtime_error(origin + ": '" + verb.word + "' takes " + arityText(verb) + " word" +
                                 (verb.most == 1 && verb.fewest == 1 ? "" : "s") + " after it, found " +
                                 std::to_string(count) + " (" + verb.usage + ")");
    try {
        if (verb.check) verb.check(args);
    } catch (const std::exception& e) {
        throw std::runtime_error(origin + ": " + e.what() + " (" + verb.usage + ")");
    }
    ScriptCommand command{verb.word, std::move(args), origin, {}};
    // args has been moved from by now, so the token must be derived from command.args.
    if (verb.token) command.token = verb.token(command.args);
    return command;
}

} // namespace

std::optional<ScriptCommand> parseScriptLine(const std::string& line, const std::string& origin)
{
    std::vector<ScriptWord> words;
    try {
        words = splitScriptWords(line);
    } catch (const std::exception& e) {
        throw std::runtime_error(origin + ": " + e.what());
    }
    if (words.empty()) return std::nullopt;
    const std::string first = words.front().text;
    words.erase(words.begin());
    if (const ScriptVerb* verb = findScriptVerb(first)) return verbLine(*verb, std::move(words), origin);
    // A mistyped verb is noticed here only when words follow it; standing alone it passes as a
    // token and is left to checkTokens.
    if (!words.empty())
        throw std::runtime_error(origin + ": unknown verb '" + first + "' (one command token per line; found '" +
                                 words.front().text + "' after it)");
    // The word is stored as the only argument and as the token, with the verb left empty.
    return ScriptCommand{{}, {ScriptWord{first}}, origin, first};
}

std::vector<ScriptCommand> readScript(const std::filesystem::path& file)
{
    std::ifstream in(file);
    if (!in) {
        throw std::runtime_error(file.string() + ": cannot read the script file");
    }
    std::vector<ScriptCommand> commands;
    std::string line;
    // Blank and comment lines are counted too, so the number in the origin matches the file.
    for (int number = 1; std::getline(in, line); ++number) {
        if (auto command = parseScriptLine(line, file.string() + ":" + std::to_string(number)))
            commands.push_back(std::move(*command));
    }
    // getline ends the loop alike at the end of the file and on a read error; only bad() tells
    // them apart.
    if (in.bad()) {
        throw std::runtime_error(file.string() + ": reading the script file failed");
    }
    return commands;
}

void checkTokens(const std::vector<ScriptCommand>& commands, const std::function<bool(const std::string&)>& isKnown)
{
    for (const ScriptCommand& command : commands) {
        if (!command.token.empty() && !isKnown(command.token)) {
            throw std::runtime_error(command.origin + ": unknown command token '" + command.token + "'");
        }
    }
}

} // namespace KyrHost
