/*
 * Hands Tam::setMessageBoxPresenter a callback that settles each box without waiting for a person.
 * A plain message returns Ok at once; a question goes to the script's answerer first and falls
 * back to the fixed code. SavingAnswers swaps the callback twice, on construction and on
 * destruction.
 */
#include "MessageBoxAnswers.h"

#include "HostLogFile.h"

#include "TamLib/SyncMessageBox.h"

#include <iostream>

namespace KyrHost {

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::String;

namespace {
// A code other than Yes, No or Ok prints as "Cancel"; the presenter still returns the code itself
// unchanged.
const char* answerWord(int code)
{
    return code == Tam::MessageBoxAnswer::Yes  ? "Yes"
           : code == Tam::MessageBoxAnswer::No ? "No"
           : code == Tam::MessageBoxAnswer::Ok ? "OK"
                                               : "Cancel";
}
} // namespace

void answerMessageBoxes(int answer, QuestionAnswerer given)
{
    // Both captures are copies, because the callback runs after this function has returned.
    Tam::setMessageBoxPresenter([answer, given](const String& text, unsigned style, bool decide) {
        if (!decide) {
            std::cout << "Message: " << text.stringAnsi() << '\n';
            hostLog(1000, String(L"message box: ") + text);
            return Tam::MessageBoxAnswer::Ok;
        }
        const std::optional<GivenAnswer> scripted = given ? given(text, style) : std::nullopt;
        const int code = scripted ? scripted->code : answer;
        std::cout << "Question (answered " << answerWord(code) << (scripted ? ", " + scripted->origin : std::string())
                  << "): " << text.stringAnsi() << '\n';
        hostLog(1000, String(L"message box question: ") + text);
        return code;
    });
}

SavingAnswers::SavingAnswers() { answerMessageBoxes(Tam::MessageBoxAnswer::Yes); }

SavingAnswers::~SavingAnswers() { answerMessageBoxes(Tam::MessageBoxAnswer::Cancel); }

} // namespace KyrHost
