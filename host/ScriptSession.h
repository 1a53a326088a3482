// A script as it runs: the lines in order, with what a user's hands change in
// the host between them — the selection in the project tree, the active view,
// the answers waiting for the boxes to come. Every command is evaluated with
// the host's state first, as the host does before it runs a menu entry: a
// disabled command is refused with the cause its evaluation found, else with
// what the host sees missing.
// Threads: the user-interface thread.
#pragma once

#include "CommandScript.h"
#include "ScriptAnswers.h"

#include "TamLib/CommandInterf.h"
#include "TamLib/ImmutableObjectList.h"

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace KyrHost {

class ScriptSession {
public:
    struct Services {
        // Serves the user-interface queue.
        std::function<void()> pump;
        // Executes the command with `context` once its evaluation passed and waits
        // for its work; false when it failed (said on stderr).
        std::function<bool(const ScriptCommand& line, const std::string& token, Tamv6m2p4i30t0::StateContext& context)>
            execute;
        // Whether the plug-in is still at work (a recording, processing); may be empty.
        std::function<bool()> busy;
        // Whether a project (folder) is open; may be empty.
        std::function<bool()> projectOpen;
        // Whether the host's main window was asked to close since the last call; may be empty.
        std::function<bool()> closeRequested;
    };

    ScriptSession(Services services, int questionFallback, std::ostream& out, std::ostream& err);

    // Runs the lines in order; false at the first that is refused or fails.
    // Answers left unused at the end are reported (false). A close of the
    // main window ends the run after the line that asked for it (true): the
    // lines after it are not run, as a closed host runs nothing more.
    bool run(const std::vector<ScriptCommand>& commands);

    // --- for the verbs
    std::ostream& out() { return m_out; }
    // Says why the line is refused (stderr, with its origin); false.
    bool refuse(const ScriptCommand& line, const std::string& why);
    // The object the path names, else null after refusing the line.
    Tamv6m2p4i30t0::Object* objectOf(const ScriptCommand& line, const std::string& path);
    // Replaces the selection of the project tree (empty: nothing selected).
    void select(const std::vector<Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Object>>& objects);
    // The state a command is evaluated and executed in: the selection as its
    // target (one object itself, several as a list), the host's active viewer.
    Tamv6m2p4i30t0::StateContext context();
    // Evaluates the command, refuses it when disabled, else executes it.
    bool runCommand(const ScriptCommand& line, const std::string& token);
    // "button TOKEN: STATE": the command's state after it ran.
    void printButton(const std::string& token);
    // One line per toolbar: every button's token, enabled or disabled, pressed or not.
    void printToolbars();
    ScriptAnswers& answers() { return m_answers; }
    void pump() { m_services.pump(); }

private:
    bool runLine(const ScriptCommand& line);
    std::string disabledReason(Tamv6m2p4i30t0::StateContext& context) const;
    bool answerProblems();
    // "enabled" or "disabled", then " pressed" or " not pressed" for an on/off button.
    static std::string stateText(Tamv6m2p4i30t0::CommandInterf& command, Tamv6m2p4i30t0::StateContext& context);

    Services m_services;
    std::ostream& m_out;
    std::ostream& m_err;
    ScriptAnswers m_answers;
    // The target while several objects are selected.
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::ImmutableObjectList> m_list;
};

} // namespace KyrHost
