/*
 * Answers the plug-in's message boxes, choosers and dialogs from a queue of prepared answers. The
 * constructor installs callbacks that capture this object; each asks take() for the earliest
 * answer of its kind and returns nothing when none waits, which leaves the box to its default.
 * answerQuestion and answerDialog also check that the answer fits, and note a misfit with
 * problem() for takeProblems() to hand out. The queue and the problem list share one mutex that is
 * not recursive, so a method holding it must not call another that locks it.
 */
#include "ScriptAnswers.h"

#include "HostLogFile.h"
#include "MessageBoxAnswers.h"
#include "ScriptDialogs.h"

#include "TamLib/DlgBase.h"
#include "TamLib/DlgFilename.h"
#include "TamLib/FileOpenDialog.h"
#include "TamLib/SyncMessageBox.h"

#include <algorithm>
#include <cctype>
#include <iostream>

namespace KyrHost {

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::String;

namespace {

const char* answerWord(int code)
{
    switch (code) {
    case Tam::MessageBoxAnswer::Ok: return "OK";
    case Tam::MessageBoxAnswer::Yes: return "Yes";
    case Tam::MessageBoxAnswer::No: return "No";
    default: return "Cancel";
    }
}

// The answer codes of the buttons a box's style gives it.
std::vector<int> buttonsOf(unsigned style)
{
    using namespace Tam::MessageBoxAnswer;
    // The low four bits choose the buttons and the rest is ignored: 0x24 gives 4, so Yes and No.
    switch (style & 0xF) {
    case 0: return {Ok};
    case 1: return {Ok, Cancel};
    case 3: return {Yes, No, Cancel};
    case 4: return {Yes, No};
    case 5: return {Cancel};  // Retry, Cancel
    default: return {Cancel};
    }
}

// What closing the box without a fitting button gives.
int safeAnswer(const std::vector<int>& buttons)
{
    // Cancel is preferred to No: a Yes/No box gives No, and a box with OK alone gives OK. The list
    // must not be empty; buttonsOf returns at least one code.
    for (int code : {Tam::MessageBoxAnswer::Cancel, Tam::MessageBoxAnswer::No})
        if (std::find(buttons.begin(), buttons.end(), code) != buttons.end()) return code;
    return buttons.front();
}

std::string kindWord(ScriptAnswer::Kind kind)
{
    switch (kind) {
    case ScriptAnswer::Kind::Question: return "question";
    case ScriptAnswer::Kind::File: return "file chooser";
    case ScriptAnswer::Kind::Files: return "multi-file open dialog";
    case ScriptAnswer::Kind::Folder: return "folder chooser";
    case ScriptAnswer::Kind::Dialog: return "dialog";
    }
    // Reached only by a value outside the enum.
    return "box";
}

// Class names as a user types them: any case.
bool sameClass(const std::string& a, const std::string& b)
{
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    // The casts keep characters beyond ASCII from reaching tolower as negative numbers.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

ScriptAnswers::ScriptAnswers(int questionFallback) : m_questionFallback(questionFallback)
{
    answerMessageBoxes(questionFallback, [this](const String& text, unsigned style) { return answerQuestion(text.stringAnsi(), style); });
    Tam::DlgFilename::setPresenter([this](const Tam::DlgFilename& chooser) -> std::optional<String> {
        const auto kind = chooser.choosesFolder() ? ScriptAnswer::Kind::Folder : ScriptAnswer::Kind::File;
        const std::optional<ScriptAnswer> answer = take(kind);
        if (!answer) return std::nullopt;
        // File and folder answers carry one path, as front() requires.
        std::cout << (kind == ScriptAnswer::Kind::Folder ? "Folder chooser" : "File chooser") << " \""
                  << chooser.title().stringAnsi() << "\" (answered " << answer->paths.front() << ", "
                  << answer->origin << ")\n";
        return String(answer->paths.front());
    });
    Tam::FileOpenDialog::setPresenter([this](const String& filter) -> std::optional<std::vector<String>> {
        const std::optional<ScriptAnswer> answer = take(ScriptAnswer::Kind::Files);
        if (!answer) return std::nullopt;
        std::cout << "Open files (" << filter.stringAnsi() << "): answered " << answer->paths.size() << " file"
                  << (answer->paths.size() == 1 ? "" : "s") << ", " << answer->origin << '\n';
        std::vector<String> paths;
        for (const std::string& path : answer->paths) paths.emplace_back(path);
        return paths;
    });
    Tam::DlgBase::setModalPresenter([this](Tam::DlgBase& dialog) { return answerDialog(dialog); });
}

ScriptAnswers::~ScriptAnswers()
{
    // The callbacks hold this object's address, so they have to go before it does. Message boxes
    // keep the plain fallback code.
    Tam::DlgBase::setModalPresenter({});
    Tam::FileOpenDialog::setPresenter({});
    Tam::DlgFilename::setPresenter({});
    answerMessageBoxes(m_questionFallback);
}

void ScriptAnswers::add(ScriptAnswer answer)
{
    std::lock_guard lock(m_mutex);
    m_waiting.push_back(std::move(answer));
}

std::vector<ScriptAnswer> ScriptAnswers::waiting() const
{
    std::lock_guard lock(m_mutex);
    // A copy, so the caller can read it without the lock.
    return {m_waiting.begin(), m_waiting.end()};
}

std::vector<std::string> ScriptAnswers::takeProblems()
{
    std::lock_guard lock(m_mutex);
    // The list is emptied as it is handed out, so each problem is reported once.
    return std::exchange(m_problems, {});
}

std::optional<ScriptAnswer> ScriptAnswers::take(ScriptAnswer::Kind kind, const std::string& dialogClass)
{
    std::lock_guard lock(m_mutex);
    // Answers of other kinds stay where they are: with a file answer waiting before a question
    // answer, a question takes the second and the file answer waits on. The class matters for
    // dialogs only.
    const auto it = std::find_if(m_waiting.begin(), m_waiting.end(), [&](const ScriptAnswer& a) {
        return a.kind == kind && (kind != ScriptAnswer::Kind::Dialog || sameClass(a.dialogClass, dialogClass));
    });
    if (it == m_waiting.end()) return std::nullopt;
    // Copied out first, because erase ends the element's life.
    ScriptAnswer answer = *it;
    m_waiting.erase(it);
    hostLog(1000, String("script answer of " + answer.origin + " taken by a " + kindWord(kind)));
    return answer;
}

void ScriptAnswers::problem(const std::string& text)
{
    std::lock_guard lock(m_mutex);
    m_problems.push_back(text);
}

std::optional<GivenAnswer> ScriptAnswers::answerQuestion(const std::string& text, unsigned style)
{
    const std::optional<ScriptAnswer> answer = take(ScriptAnswer::Kind::Question);
    if (!answer) return std::nullopt;
    const std::vector<int> buttons = buttonsOf(style);
    // The answer is used up even when it does not fit: Yes for an OK/Cancel box closes it with
    // Cancel and notes a problem.
    if (std::find(buttons.begin(), buttons.end(), answer->question) == buttons.end()) {
        const int safe = safeAnswer(buttons);
        problem(answer->origin + ": the question has no " + answerWord(answer->question) + " button, it was closed with " +
                answerWord(safe) + ": " + text);
        return GivenAnswer{safe, answer->origin};
    }
    return GivenAnswer{answer->question, answer->origin};
}

std::optional<int> ScriptAnswers::answerDialog(Tam::DlgBase& dialog)
{
    const std::string className = dialog.className().stringAnsi();
    const std::optional<ScriptAnswer> answer = take(ScriptAnswer::Kind::Dialog, className);
    if (!answer) return std::nullopt;
    std::cout << "Dialog " << className << " (answered " << (answer->ok ? "OK" : "Cancel") << ", " << answer->origin
              << ")\n";
    // Values are set in script order, also when the dialog is to be cancelled in the end. The
    // first that fails ends it with Cancel, and the rest are not tried.
    for (const auto& [name, value] : answer->controls) {
        std::string why;
        Tam::Control* control = dialog.window() ? findControl(*dialog.window(), name, why) : nullptr;
        if (!control || !setControlValue(dialog, *control, value, why)) {
            problem(answer->origin + ": dialog " + className + ": " + name + "=" + value + ": " + why +
                    "; the dialog was cancelled");
            return Tam::DialogId::Cancel;
        }
    }
    return answer->ok ? Tam::DialogId::Ok : Tam::DialogId::Cancel;
}

} // namespace KyrHost
