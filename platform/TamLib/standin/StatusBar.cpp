/*
 * Records status texts in one process-wide, mutex-guarded list instead of drawing them. The newest
 * entry is the current text, and the history grows until it is cleared.
 */
#include "TamLib/StatusBar.h"

#include <mutex>

namespace Tamv6m2p4i30t0 {

namespace {
struct Texts {
    std::mutex mutex;
    std::vector<Vek_1_1::String> shown;
};
Texts& texts()
{
    static Texts t;
    return t;
}
} // namespace

void StatusBar::setText(const Vek_1_1::String& text)
{
    std::lock_guard lock(texts().mutex);
    texts().shown.push_back(text);
}

Vek_1_1::String StatusBar::text()
{
    std::lock_guard lock(texts().mutex);
    // Before the first text or after clear() there is no last element to read.
    return texts().shown.empty() ? Vek_1_1::String(L"") : texts().shown.back();
}

std::vector<Vek_1_1::String> StatusBar::shownTexts()
{
    std::lock_guard lock(texts().mutex);
    return texts().shown;
}

void StatusBar::clear()
{
    std::lock_guard lock(texts().mutex);
    texts().shown.clear();
}

} // namespace Tamv6m2p4i30t0
