/*
 * Answers a request for files from a fixed answer or, without one, from a presenter, both held in
 * one mutex-guarded state. The filter is stored before either is consulted, so lastFilter reports
 * it even for a cancelled run.
 */
#include "TamLib/FileOpenDialog.h"

#include <mutex>

namespace Tamv6m2p4i30t0 {

namespace {

struct DialogState {
    std::mutex mutex;
    std::optional<std::vector<Vek_1_1::String>> answer;
    Vek_1_1::String filter{L""};
    FileOpenDialog::Presenter presenter;
};

DialogState& state()
{
    static DialogState s;
    return s;
}

} // namespace

std::optional<std::vector<Vek_1_1::String>> FileOpenDialog::run(const Vek_1_1::String& filter)
{
    DialogState& s = state();
    FileOpenDialog::Presenter presenter;
    {
        std::lock_guard lock(s.mutex);
        s.filter = filter;
        // The scripted answer is not used up: it serves later runs too, until scriptAnswer
        // replaces it or clears it with nullopt.
        if (s.answer || !s.presenter) return s.answer;
        presenter = s.presenter;
    }
    // Called after the lock is released, so the presenter can itself use lastFilter or
    // setPresenter without blocking on this mutex.
    return presenter(filter);
}

void FileOpenDialog::setPresenter(Presenter presenter)
{
    DialogState& s = state();
    std::lock_guard lock(s.mutex);
    s.presenter = std::move(presenter);
}

void FileOpenDialog::scriptAnswer(std::optional<std::vector<Vek_1_1::String>> answer)
{
    DialogState& s = state();
    std::lock_guard lock(s.mutex);
    s.answer = std::move(answer);
}

Vek_1_1::String FileOpenDialog::lastFilter()
{
    DialogState& s = state();
    std::lock_guard lock(s.mutex);
    return s.filter;
}

} // namespace Tamv6m2p4i30t0
