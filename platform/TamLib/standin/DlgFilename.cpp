/*
 * Answers file chooser requests: show takes the next scripted answer, else asks the presenter, and
 * with neither counts as Cancel. Script, presenter and the log of runs sit in one mutex-guarded
 * state shared by all DlgFilename objects. show logs its run whether it ends in a name or in
 * Cancel.
 */
#include "TamLib/DlgFilename.h"

#include "TamLib/Models.h"

#include <deque>
#include <mutex>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::String;

namespace {

struct ChooserState {
    std::mutex mutex;
    std::deque<std::optional<String>> answers;
    std::vector<DlgFilename::Run> runs;
    DlgFilename::Presenter presenter;
};

ChooserState& state()
{
    static ChooserState s;
    return s;
}

} // namespace

bool DlgFilename::show()
{
    ChooserState& s = state();
    std::optional<String> answer;
    // Tells a scripted Cancel from an empty script: both leave answer empty, but only the second
    // may go on to the presenter.
    bool scripted = false;
    Presenter presenter;
    {
        std::lock_guard lock(s.mutex);
        if (!s.answers.empty()) {
            answer = s.answers.front();
            s.answers.pop_front();
            scripted = true;
        }
        presenter = s.presenter;
    }
    // The presenter may take its time (and lock its own state): it runs unlocked.
    if (!scripted && presenter) answer = presenter(*this);
    {
        std::lock_guard lock(s.mutex);
        s.runs.push_back({m_open, m_types, answer, m_title, m_directory});
    }
    if (!answer) {
        Models::appendLogMsgExt(String(L"File chooser answered Cancel (no one at the screen)"), 1000, __FILE__,
                                __LINE__, "DlgFilename");
        return false;
    }
    // Reached only with an answer, so Cancel leaves the result of an earlier show in place.
    m_result = *answer;
    return true;
}

void DlgFilename::scriptAnswers(std::vector<std::optional<String>> answers)
{
    ChooserState& s = state();
    std::lock_guard lock(s.mutex);
    // Answers left over from an earlier script are dropped, not continued.
    s.answers.assign(answers.begin(), answers.end());
}

void DlgFilename::setPresenter(Presenter presenter)
{
    ChooserState& s = state();
    std::lock_guard lock(s.mutex);
    s.presenter = std::move(presenter);
}

std::vector<DlgFilename::Run> DlgFilename::runs()
{
    ChooserState& s = state();
    std::lock_guard lock(s.mutex);
    return s.runs;
}

void DlgFilename::clearRuns()
{
    ChooserState& s = state();
    std::lock_guard lock(s.mutex);
    s.runs.clear();
}

} // namespace Tamv6m2p4i30t0
