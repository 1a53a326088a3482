// The words of one script line: split at blanks, a '#' outside quotes starts
// a comment, double quotes group blanks into a word ("Seq 1") and may stand
// inside a word (name="Seq 1"); \" and \\ inside quotes stand for " and \.
#pragma once

#include <string>
#include <vector>

namespace KyrHost {

struct ScriptWord {
    std::string text;
    // Where the first '=' outside quotes stands in `text`; npos when none.
    std::size_t equals = std::string::npos;
};

// Throws std::runtime_error ("unbalanced quote") when a quote is not closed.
std::vector<ScriptWord> splitScriptWords(const std::string& line);

} // namespace KyrHost
