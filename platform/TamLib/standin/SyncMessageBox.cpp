/*
 * Shows message boxes through a replaceable presenter that is run on the user interface thread.
 * Questions and notices share one path, which writes to the log when there is no presenter or no
 * interface thread. The presenter lives in one process-wide slot with its own mutex.
 */
#include "TamLib/SyncMessageBox.h"

#include "TamLib/FunctorThreadSync.h"
#include "TamLib/Models.h"

#include <mutex>

namespace Tamv6m2p4i30t0 {

namespace {

std::mutex& presenterMutex()
{
    static std::mutex m;
    return m;
}

MessageBoxPresenter& presenterSlot()
{
    static MessageBoxPresenter p;
    return p;
}

int presentOnUIThread(const Vek_1_1::String& text, unsigned style, bool decide)
{
    MessageBoxPresenter presenter;
    {
        std::lock_guard lock(presenterMutex());
        // Copied so that it runs without the mutex held; a presenter may then call
        // setMessageBoxPresenter() itself.
        presenter = presenterSlot();
    }
    // The answer if nobody is asked: a question counts as cancelled.
    int answer = decide ? MessageBoxAnswer::Cancel : MessageBoxAnswer::Ok;
    // Captures locals by reference, so it must have finished before runOnUIThread() returns.
    const auto show = makeFunctor([&] {
        if (presenter) {
            answer = presenter(text, style, decide);
        } else {
            Models::appendLogMsgExt(Vek_1_1::String(decide ? L"Question: " : L"Message: ") + text, 1000, __FILE__,
                                    __LINE__, "MessageBox");
        }
    });
    if (!FunctorThreadSync::runOnUIThread(show)) {
        Models::appendLogMsgExt(Vek_1_1::String(L"Message box not shown (no user interface): ") + text, 1000,
                                __FILE__, __LINE__, "MessageBox");
    }
    return answer;
}

} // namespace

void setMessageBoxPresenter(MessageBoxPresenter presenter)
{
    std::lock_guard lock(presenterMutex());
    presenterSlot() = std::move(presenter);
}

int SyncMessageBoxUserDecide(const Vek_1_1::String& text, unsigned style, int /*reserved*/)
{
    return presentOnUIThread(text, style, true);
}

void SyncMessageBoxUserInform(const Vek_1_1::String& text, unsigned style, int /*reserved*/)
{
    presentOnUIThread(text, style, false);
}

} // namespace Tamv6m2p4i30t0
