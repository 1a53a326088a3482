// The answers a script gives ahead to what the plug-in will ask: questions,
// file and folder choosers, the multi-file open dialog and modal dialogs of a
// class. They wait in script order; each box, chooser or dialog takes the
// earliest waiting answer of its kind (a dialog: of its class). What finds no
// answer is answered as before (questions with the command line's answer,
// the rest with Cancel). An answer that does not fit what asked for it (Yes
// to a box without a Yes button, a value for a control the dialog lacks) is
// a problem of its line: the box gets its safe answer and the line is told.
// Threads: boxes and choosers may be answered on any thread; the queue has its lock.
#pragma once

#include "MessageBoxAnswers.h"

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Tamv6m2p4i30t0 {
class DlgBase;
}

namespace KyrHost {

struct ScriptAnswer {
    enum class Kind { Question, File, Files, Folder, Dialog };
    Kind kind = Kind::Question;
    std::string origin;               // "FILE:LINE"
    int question = 0;                 // Tam::MessageBoxAnswer code
    std::vector<std::string> paths;   // File, Folder: one; Files: one or more
    std::string dialogClass;          // Dialog
    std::vector<std::pair<std::string, std::string>> controls;  // Dialog: CONTROL=VALUE in order
    bool ok = false;                  // Dialog: OK, else Cancel
};

class ScriptAnswers {
public:
    // Installs the presenters of the boxes, choosers and dialogs; questions
    // without a waiting answer get `questionFallback` (a Tam::MessageBoxAnswer code).
    explicit ScriptAnswers(int questionFallback);
    // Removes them again: boxes and choosers answer Cancel.
    ~ScriptAnswers();
    ScriptAnswers(const ScriptAnswers&) = delete;
    ScriptAnswers& operator=(const ScriptAnswers&) = delete;

    void add(ScriptAnswer answer);
    // The answers nothing asked for yet, in script order.
    std::vector<ScriptAnswer> waiting() const;
    // What went wrong applying answers since the last call ("FILE:LINE: why").
    std::vector<std::string> takeProblems();

private:
    std::optional<ScriptAnswer> take(ScriptAnswer::Kind kind, const std::string& dialogClass = {});
    void problem(const std::string& text);
    std::optional<GivenAnswer> answerQuestion(const std::string& text, unsigned style);
    std::optional<int> answerDialog(Tamv6m2p4i30t0::DlgBase& dialog);

    mutable std::mutex m_mutex;
    std::deque<ScriptAnswer> m_waiting;
    std::vector<std::string> m_problems;
    int m_questionFallback;
};

} // namespace KyrHost
