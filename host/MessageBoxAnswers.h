// Who answers the plug-in's message boxes in the host program: no one is at
// the screen, so boxes are printed and logged and questions get a fixed
// answer (Cancel unless the command line names another, Yes while a
// calibration run of the main job saves).
#pragma once

namespace KyrHost {

// Installs the presenter; `answer` is a Tam::MessageBoxAnswer value.
void answerMessageBoxes(int answer);

// Questions are answered Yes while it lives, Cancel again after.
class SavingAnswers {
public:
    SavingAnswers();
    ~SavingAnswers();
    SavingAnswers(const SavingAnswers&) = delete;
    SavingAnswers& operator=(const SavingAnswers&) = delete;
};

} // namespace KyrHost
