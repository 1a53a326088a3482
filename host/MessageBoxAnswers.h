// Who answers the plug-in's message boxes in the host program: no one is at
// the screen, so boxes are printed and logged and questions get the answer a
// script gave ahead, else a fixed answer (Cancel unless the command line
// names another, Yes while a calibration run of the main job saves).
#pragma once

#include "VekBase/String.h"

#include <functional>
#include <optional>
#include <string>

namespace KyrHost {

// A script's answer to a question: its Tam::MessageBoxAnswer code and the line that gave it.
struct GivenAnswer {
    int code;
    std::string origin;
};
// The answer given ahead for a question (its text and style); nothing when none waits.
using QuestionAnswerer = std::function<std::optional<GivenAnswer>(const Vek_1_1::String& text, unsigned style)>;

// Installs the presenter; `answer` (a Tam::MessageBoxAnswer value) answers
// the questions `given` leaves unanswered.
void answerMessageBoxes(int answer, QuestionAnswerer given = {});

// Questions are answered Yes while it lives, Cancel again after.
class SavingAnswers {
public:
    SavingAnswers();
    ~SavingAnswers();
    SavingAnswers(const SavingAnswers&) = delete;
    SavingAnswers& operator=(const SavingAnswers&) = delete;
};

} // namespace KyrHost
