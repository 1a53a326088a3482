/*
 * Splits a script line in one pass, with two flags as its state: whether a word has begun and
 * whether a quote is open. Text gathers in one word, which is stored when a blank, a comment or
 * the end of the line closes it.
 */
#include "ScriptWords.h"

#include <stdexcept>

namespace KyrHost {

namespace {
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
} // namespace

std::vector<ScriptWord> splitScriptWords(const std::string& line)
{
    std::vector<ScriptWord> words;
    ScriptWord word;
    bool inWord = false;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
                word.text += line[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                word.text += c;
            }
            continue;
        }
        if (c == '#') break;
        if (isBlank(c)) {
            if (inWord) words.push_back(word);
            word = {};
            inWord = false;
            continue;
        }
        // Set before the quote test, so that "" gives an empty word rather than none.
        inWord = true;
        if (c == '"') {
            quoted = true;
            continue;
        }
        // Quoted characters never get here: name="a=b" has equals 4, the length of name.
        if (c == '=' && word.equals == std::string::npos) word.equals = word.text.size();
        word.text += c;
    }
    if (quoted) throw std::runtime_error("unbalanced quote");
    if (inWord) words.push_back(word);
    return words;
}

} // namespace KyrHost
