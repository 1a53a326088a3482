#include "ScriptSession.h"

#include "HostLogFile.h"
#include "ObjectPaths.h"
#include "ScriptVerbs.h"

#include "Tam3d/Base3dViewer.h"
#include "TamLib/AppInterface.h"
#include "TamLib/BaseViewer.h"
#include "TamLib/Models.h"
#include "TamLib/Toolbar.h"
#include "TamLib/TreeObjects.h"
#include "TamLib/UIDispatcher.h"

#include <ostream>

namespace KyrHost {

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {
bool enabled(const Tam::CommandStatus& status)
{
    // 1 is the host's own answer: this host has nothing against the command.
    return status.accessibility == 3 || status.accessibility == 1;
}
} // namespace

ScriptSession::ScriptSession(Services services, int questionFallback, std::ostream& out, std::ostream& err)
    : m_services(std::move(services)), m_out(out), m_err(err), m_answers(questionFallback)
{
}

bool ScriptSession::run(const std::vector<ScriptCommand>& commands)
{
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const ScriptCommand& line = commands[i];
        const bool ok = runLine(line);
        if (!answerProblems() || !ok) return false;
        if (m_services.closeRequested && m_services.closeRequested()) {
            const std::size_t left = commands.size() - i - 1;
            m_out << "The main window was asked to close after " << line.origin << "; the host closes"
                  << (left ? ", " + std::to_string(left) + (left == 1 ? " line" : " lines") + " not run" : std::string())
                  << '\n';
            hostLog(5, String("script " + line.origin + ": the main window closes"));
            return true;
        }
    }
    bool allUsed = true;
    for (const ScriptAnswer& answer : m_answers.waiting()) {
        m_err << "kyr_host: " << answer.origin << ": the answer was not used: no "
              << (answer.kind == ScriptAnswer::Kind::Question  ? "question"
                  : answer.kind == ScriptAnswer::Kind::File    ? "file chooser"
                  : answer.kind == ScriptAnswer::Kind::Files   ? "multi-file open dialog"
                  : answer.kind == ScriptAnswer::Kind::Folder  ? "folder chooser"
                                                               : "dialog " + answer.dialogClass)
              << " came after it\n";
        allUsed = false;
    }
    return allUsed;
}

bool ScriptSession::runLine(const ScriptCommand& line)
{
    hostLog(5, String("script " + line.origin + ": " + (line.verb.empty() ? line.token : line.verb)));
    if (line.verb.empty()) return runCommand(line, line.token);
    const ScriptVerb* verb = findScriptVerb(line.verb);
    return verb && verb->run ? verb->run(*this, line) : refuse(line, "the verb '" + line.verb + "' does nothing here");
}

bool ScriptSession::answerProblems()
{
    const std::vector<std::string> problems = m_answers.takeProblems();
    for (const std::string& problem : problems) m_err << "kyr_host: " << problem << '\n';
    return problems.empty();
}

bool ScriptSession::refuse(const ScriptCommand& line, const std::string& why)
{
    m_err << "kyr_host: " << line.origin << ": " << why << '\n';
    return false;
}

Tam::Object* ScriptSession::objectOf(const ScriptCommand& line, const std::string& path)
{
    std::string why;
    Tam::Object* object = findObjectByPath(*Tam::Models::instance().theRoot(), path, why);
    if (!object) refuse(line, why);
    return object;
}

void ScriptSession::select(const std::vector<SmartPtr<Tam::Object>>& objects)
{
    Tam::Models& models = Tam::Models::instance();
    const Tam::AllocMain lock(models.context(-1));
    Tam::SelectionList& selection = *models.theRoot()->getSelectionList();
    selection.removeAll();
    for (const auto& object : objects) selection.add(object.get());
}

Tam::StateContext ScriptSession::context()
{
    const auto selected = Tam::Models::instance().theRoot()->getSelectionList()->objects();
    Tam::StateContext context;
    m_list.reset();
    if (selected.size() == 1) {
        context.target = selected.front().get();
    } else if (selected.size() > 1) {
        m_list = SmartPtr<Tam::ImmutableObjectList>(new Tam::ImmutableObjectList(selected));
        context.target = m_list.get();
    }
    return context;
}

namespace {
// Whether the target is, or holds, an object of the plug-in's sequence classes.
bool holdsSequences(const Tam::Object& target)
{
    bool found = false;
    for (const wchar_t* name : {L"Sequence", L"SequenceScan"}) {
        const Vek_1_1::TamClass* cls = Vek_1_1::TamClass::find(String(name));
        if (!cls) continue;
        target.classTypeVisitor([&](Tam::Object&) { return found = true, false; }, cls, true);
    }
    return found;
}
} // namespace

std::string ScriptSession::disabledReason(Tam::StateContext& context) const
{
    // What the host sees of what commands need; the command itself says no more than "disabled".
    std::vector<std::string> seen;
    if (!context.target) seen.emplace_back("nothing is selected");
    else if (!holdsSequences(*context.target)) seen.emplace_back("the selection holds no sequence or sequence scan");
    if (!dynamic_cast<Tam::Base3dViewer*>(context.getActiveViewer())) seen.emplace_back("no 3-D view is active");
    if (m_services.projectOpen && !m_services.projectOpen()) seen.emplace_back("no project is open");
    if (m_services.busy && m_services.busy()) seen.emplace_back("a run is in progress");
    std::string text;
    for (const std::string& fact : seen) text += (text.empty() ? "" : ", ") + fact;
    return text.empty() ? "it names no reason" : "the host sees: " + text;
}

bool ScriptSession::runCommand(const ScriptCommand& line, const std::string& token)
{
    Tam::CommandInterf* command = Tam::UIDispatcher::getCommand(String(token));
    if (!command) return refuse(line, "unknown command token '" + token + "'");
    Tam::StateContext context = this->context();
    const Tam::CommandStatus status = command->evaluateStatus(context);
    if (!enabled(status)) {
        // The command's own evaluation names its cause; else what the host sees.
        const std::string why = status.missing.empty() ? disabledReason(context) : status.missing;
        hostLog(5, String("Command " + token + ": disabled (accessibility " + std::to_string(status.accessibility) +
                          "): " + why));
        return refuse(line, "command '" + token + "' is disabled; " + why);
    }
    return m_services.execute(line, token, context);
}

std::string ScriptSession::stateText(Tam::CommandInterf& command, Tam::StateContext& context)
{
    const Tam::CommandStatus status = command.evaluateStatus(context);
    return std::string(enabled(status) ? "enabled" : "disabled") +
           (status.switchability == 1 ? " pressed" : status.switchability == 2 ? " not pressed" : "");
}

void ScriptSession::printButton(const std::string& token)
{
    Tam::CommandInterf* command = Tam::UIDispatcher::getCommand(String(token));
    if (!command) return;
    Tam::StateContext context = this->context();
    m_out << "button " << token << ": " << stateText(*command, context) << '\n';
}

void ScriptSession::printToolbars()
{
    const SmartPtr<Tam::AppInterface> app = Tam::Models::instance().appInterface();
    if (!app) return;
    Tam::StateContext context = this->context();
    for (const Tam::ToolbarWindow* toolbar : app->toolbarWindows()) {
        m_out << "toolbar " << toolbar->resourceId() << " \"" << toolbar->title().stringAnsi() << "\":";
        const char* separator = " ";
        for (const Tam::ToolbarButton& button : toolbar->buttons()) {
            if (button.commandId == 0) continue;
            m_out << separator;
            separator = ", ";
            Tam::CommandInterf* command = Tam::UIDispatcher::getCommandById(button.commandId);
            if (!command) {
                m_out << button.commandId << " no command";
                continue;
            }
            m_out << command->name().stringAnsi() << ' ' << stateText(*command, context);
        }
        m_out << '\n';
    }
}

} // namespace KyrHost
