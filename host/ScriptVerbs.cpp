#include "ScriptVerbs.h"

#include "CommandScript.h"
#include "ObjectPaths.h"
#include "ScriptDialogs.h"
#include "ScriptSession.h"
#include "View3dScriptVerbs.h"

#include "TamLib/BaseViewer.h"
#include "TamLib/HostValues.h"
#include "TamLib/Models.h"
#include "TamLib/SyncMessageBox.h"
#include "TamLib/TreeObjects.h"
#include "TamLib/ViewHost.h"

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <stdexcept>

namespace KyrHost {

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

// The host's properties action of an object.
constexpr unsigned kPropertiesAction = 13;

std::string joined(const std::vector<std::string>& texts, const char* separator)
{
    std::string text;
    for (const std::string& t : texts) text += (text.empty() ? "" : separator) + t;
    return text;
}

std::string absolutePath(const std::string& path)
{
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute.lexically_normal().string();
}

// --- checks, before anything runs

int questionCode(const std::string& word)
{
    if (word == "yes") return Tam::MessageBoxAnswer::Yes;
    if (word == "no") return Tam::MessageBoxAnswer::No;
    if (word == "cancel") return Tam::MessageBoxAnswer::Cancel;
    if (word == "ok") return Tam::MessageBoxAnswer::Ok;
    return 0;
}

void checkQuestionAnswer(const std::vector<ScriptWord>& args)
{
    if (!questionCode(args[0].text)) throw std::runtime_error("unknown answer '" + args[0].text + "'");
}

void checkNoEmptyPath(const std::vector<ScriptWord>& args)
{
    for (const ScriptWord& word : args)
        if (word.text.empty()) throw std::runtime_error("an empty path names nothing");
}

void checkDialogAnswer(const std::vector<ScriptWord>& args)
{
    const std::string& last = args.back().text;
    if (last != "ok" && last != "cancel")
        throw std::runtime_error("the dialog's answer ends with ok or cancel, not '" + last + "'");
    for (std::size_t i = 1; i + 1 < args.size(); ++i)
        if (args[i].equals == std::string::npos || args[i].equals == 0)
            throw std::runtime_error("'" + args[i].text + "' is no CONTROL=VALUE");
}

void checkDialogAction(const std::vector<ScriptWord>& args)
{
    const std::string& action = args[1].text;
    const auto& forms = dialogActionForms();
    const auto form = std::find_if(forms.begin(), forms.end(), [&](const DialogActionForm& f) { return action == f.action; });
    if (form == forms.end()) throw std::runtime_error("unknown dialog action '" + action + "'");
    const int given = static_cast<int>(args.size()) - 2;
    if (given != form->arguments)
        throw std::runtime_error("'" + action + "' takes " + std::to_string(form->arguments) + " word" +
                                 (form->arguments == 1 ? "" : "s") + ", found " + std::to_string(given) + " (" +
                                 form->usage + ")");
    if (action == "check" && args[3].text != "on" && args[3].text != "off")
        throw std::runtime_error("check takes on or off, not '" + args[3].text + "'");
    auto whole = [](const std::string& text) {
        return !text.empty() && text.size() < 10 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (action == "slide" && !whole(args[3].text)) throw std::runtime_error("slide takes a whole number, not '" + args[3].text + "'");
    if (action == "select-rows" && (!whole(args[3].text) || !whole(args[4].text)))
        throw std::runtime_error("select-rows takes two row numbers");
}

std::string firstWord(const std::vector<ScriptWord>& args) { return args[0].text; }

// --- what the lines do

bool press(ScriptSession& session, const ScriptCommand& line)
{
    if (!session.runCommand(line, line.token)) return false;
    session.pump();
    session.printButton(line.token);
    session.printToolbars();
    return true;
}

bool select(ScriptSession& session, const ScriptCommand& line)
{
    std::vector<SmartPtr<Tam::Object>> objects;
    std::vector<std::string> names;
    for (const ScriptWord& word : line.args) {
        Tam::Object* object = session.objectOf(line, word.text);
        if (!object) return false;
        objects.emplace_back(object);
        names.push_back(objectPath(*object));
    }
    session.select(objects);
    session.out() << "Selected: " << (names.empty() ? std::string("nothing") : joined(names, ", ")) << '\n';
    return true;
}

bool openView(ScriptSession& session, const ScriptCommand& line)
{
    Tam::Object* object = line.args.empty() ? Tam::Models::instance().theRoot() : session.objectOf(line, line.args[0].text);
    if (!object) return false;
    Tam::BaseViewer* viewer = Tam::ViewHost::instance().openViewFor(SmartPtr<Tam::Object>(object));
    if (!viewer) return session.refuse(line, "the host opened no view of " + objectPath(*object));
    Tam::BaseViewer::makeActiveViewer(viewer);
    session.pump();
    session.out() << (viewer->getViewerType() == Tam::ViewerType::View3d ? "3-D view" : "View") << " of "
                  << objectPath(*object) << " opened, the active view\n";
    return true;
}

bool properties(ScriptSession& session, const ScriptCommand& line)
{
    Tam::Object* object = session.objectOf(line, line.args[0].text);
    if (!object) return false;
    const SmartPtr<Tam::Object> keep(object);
    object->executeAction(String(Tam::AttrStrings::key(kPropertiesAction)));
    session.pump();
    const auto dialogs = Tam::DlgBase::openDialogs();
    const auto shown = std::find_if(dialogs.rbegin(), dialogs.rend(),
                                    [&](const SmartPtr<Tam::DlgBase>& d) { return d->object() == object && d->window(); });
    if (shown == dialogs.rend()) {
        session.out() << "Properties of " << objectPath(*object) << ": no property sheet\n";
        return true;
    }
    std::vector<std::string> pages;
    for (Tam::PropertySheet* sheet : Tam::PropertySheet::sheetsIn((*shown)->window()))
        for (int i = 0; i < sheet->getPageCount(); ++i)
            if (const Tam::PropBase* page = sheet->getPage(i))
                pages.push_back(page->getClassType()->name().stringAnsi() + " \"" + page->caption().stringAnsi() + "\"");
    session.out() << "Properties of " << objectPath(*object) << ": dialog " << (*shown)->className().stringAnsi()
                  << (pages.empty() ? std::string() : ", pages " + joined(pages, ", ")) << '\n';
    return true;
}

bool answerQuestion(ScriptSession& session, const ScriptCommand& line)
{
    ScriptAnswer answer;
    answer.kind = ScriptAnswer::Kind::Question;
    answer.origin = line.origin;
    answer.question = questionCode(line.args[0].text);
    session.answers().add(answer);
    return true;
}

bool answerPaths(ScriptSession& session, const ScriptCommand& line, ScriptAnswer::Kind kind)
{
    ScriptAnswer answer;
    answer.kind = kind;
    answer.origin = line.origin;
    for (const ScriptWord& word : line.args) answer.paths.push_back(absolutePath(word.text));
    session.answers().add(answer);
    return true;
}

bool answerDialog(ScriptSession& session, const ScriptCommand& line)
{
    ScriptAnswer answer;
    answer.kind = ScriptAnswer::Kind::Dialog;
    answer.origin = line.origin;
    answer.dialogClass = line.args.front().text;
    answer.ok = line.args.back().text == "ok";
    for (std::size_t i = 1; i + 1 < line.args.size(); ++i) {
        const ScriptWord& word = line.args[i];
        answer.controls.emplace_back(word.text.substr(0, word.equals), word.text.substr(word.equals + 1));
    }
    session.answers().add(answer);
    return true;
}

bool dialog(ScriptSession& session, const ScriptCommand& line)
{
    const std::vector<std::string> words = line.argTexts();
    const OpenDialogFrame open = findOpenDialog(words[0]);
    if (!open.frame) {
        const std::vector<std::string> names = openDialogNames();
        return session.refuse(line, "no dialog or page " + words[0] + " is open" +
                                        (names.empty() ? std::string(" (none is)") : " (open: " + joined(names, ", ") + ")"));
    }
    std::string why;
    if (!actOnDialog(open, words[1], {words.begin() + 2, words.end()}, why))
        return session.refuse(line, words[0] + ": " + words[1] + ": " + why);
    session.pump();
    return true;
}

} // namespace

const std::vector<ScriptVerb>& scriptVerbs()
{
    static const std::vector<ScriptVerb> verbs = {
        {"press", "press TOKEN", 1, 1, {}, firstWord, press,
         "press TOKEN          the toolbar button of TOKEN; then the toolbars' enabled and pressed states"},
        {"select", "select [PATH ...]", 0, -1, checkNoEmptyPath, {}, select,
         "select PATH...       selects project-tree objects by name or path (\"Scans/Seq 1\"); no PATH: nothing;\n"
         "                       a sequence's frame by its place in the frames folder (\"Scans/Seq 1/Frames/3\")"},
        {"open-view", "open-view [PATH]", 0, 1, checkNoEmptyPath, {}, openView,
         "open-view [PATH]     opens a 3-D view of PATH (else of the project) and makes it the active view"},
        {"properties", "properties PATH", 1, 1, checkNoEmptyPath, {}, properties,
         "properties PATH      the object's properties (its property sheet with the plug-in's pages)"},
        {"answer", "answer yes|no|cancel|ok", 1, 1, checkQuestionAnswer, {}, answerQuestion,
         "answer yes|no|cancel|ok   answers the next question"},
        {"answer-file", "answer-file PATH", 1, 1, checkNoEmptyPath, {},
         [](ScriptSession& s, const ScriptCommand& c) { return answerPaths(s, c, ScriptAnswer::Kind::File); },
         "answer-file PATH     answers the next file chooser (open or save)"},
        {"answer-files", "answer-files PATH ...", 1, -1, checkNoEmptyPath, {},
         [](ScriptSession& s, const ScriptCommand& c) { return answerPaths(s, c, ScriptAnswer::Kind::Files); },
         "answer-files PATH... answers the next open dialog for several files"},
        {"answer-folder", "answer-folder PATH", 1, 1, checkNoEmptyPath, {},
         [](ScriptSession& s, const ScriptCommand& c) { return answerPaths(s, c, ScriptAnswer::Kind::Folder); },
         "answer-folder PATH   answers the next folder chooser"},
        {"answer-dialog", "answer-dialog CLASS [CONTROL=VALUE ...] ok|cancel", 2, -1, checkDialogAnswer, {}, answerDialog,
         "answer-dialog CLASS [CONTROL=VALUE ...] ok|cancel   answers the next modal dialog of CLASS"},
        {"dialog", "dialog CLASS ACTION ...", 2, -1, checkDialogAction, {}, dialog,
         "dialog CLASS ACTION  acts on an open dialog or property page of CLASS: click CONTROL, type CONTROL TEXT,\n"
         "                       choose CONTROL ITEM, check CONTROL on|off, slide CONTROL N,\n"
         "                       select-rows CONTROL FIRST LAST, apply, ok or cancel"},
        {"pick", "pick X Y Z", 3, 3, checkViewNumbers, {}, pickInView,
         "pick X Y Z           picks that point (metres, project coordinates) in the active 3-D view for its tool"},
        {"pick-pixel", "pick-pixel U V", 2, 2, checkViewPixel, {}, pickPixelInView,
         "pick-pixel U V       picks what pixel (U from the left, V from the top) of the active 3-D view shows"},
        {"orbit", "orbit YAW PITCH", 2, 2, checkViewNumbers, {}, orbitView,
         "orbit YAW PITCH      turns the active view's camera about its rotation point (degrees)"},
        {"camera", "camera", 0, 0, {}, {}, printViewCamera,
         "camera               prints the active view's camera (projection, place, direction, rotation point)"},
        {"view-picture", "view-picture PATH", 1, 1, checkNoEmptyPath, {}, writeActiveViewPicture,
         "view-picture PATH    writes the active 3-D view's picture as a PNG file"},
    };
    return verbs;
}

const ScriptVerb* findScriptVerb(const std::string& word)
{
    const auto& verbs = scriptVerbs();
    const auto it = std::find_if(verbs.begin(), verbs.end(), [&](const ScriptVerb& v) { return word == v.word; });
    return it == verbs.end() ? nullptr : &*it;
}

} // namespace KyrHost
