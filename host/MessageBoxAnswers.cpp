#include "MessageBoxAnswers.h"

#include "HostLogFile.h"

#include "TamLib/SyncMessageBox.h"

#include <iostream>

namespace KyrHost {

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::String;

void answerMessageBoxes(int answer)
{
    const char* said = answer == Tam::MessageBoxAnswer::Yes  ? "Question (answered Yes): "
                       : answer == Tam::MessageBoxAnswer::No ? "Question (answered No): "
                                                             : "Question (answered Cancel): ";
    Tam::setMessageBoxPresenter([answer, said](const String& text, unsigned, bool decide) {
        std::cout << (decide ? said : "Message: ") << text.stringAnsi() << '\n';
        hostLog(1000, String(decide ? L"message box question: " : L"message box: ") + text);
        return decide ? answer : Tam::MessageBoxAnswer::Ok;
    });
}

SavingAnswers::SavingAnswers() { answerMessageBoxes(Tam::MessageBoxAnswer::Yes); }

SavingAnswers::~SavingAnswers() { answerMessageBoxes(Tam::MessageBoxAnswer::Cancel); }

} // namespace KyrHost
