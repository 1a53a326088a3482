/*
 * Records progress bars and logs their steps instead of drawing them. Each ProgressBar holds only
 * an index into a list shared by the process and guarded by one mutex; its setters change the
 * record there. Opening, finishing a task and closing also write a log line through update().
 */
#include "TamLib/ProgressBar.h"

#include "TamLib/Models.h"

#include <mutex>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::String;

namespace {

struct Bars {
    std::mutex mutex;
    std::vector<ProgressBar::Record> records;
    // With three records cleared base is 3: a bar with index 1 is then ignored, and the next new
    // bar gets index 3.
    std::size_t base = 0;  // records cleared so far (indices stay valid)
};

Bars& bars()
{
    static Bars b;
    return b;
}

} // namespace

ProgressBar::ProgressBar(ViewWindow*, const String& text, int, int, bool, const wchar_t* const*)
{
    Bars& b = bars();
    {
        std::lock_guard lock(b.mutex);
        m_index = b.base + b.records.size();
        b.records.push_back({text, 0, 0, false, false});
    }
    // Called after the block has released the mutex, because update() locks it again.
    update(L"open");
}

ProgressBar::~ProgressBar() { close(); }

void ProgressBar::update(const wchar_t* what)
{
    Record record;
    {
        Bars& b = bars();
        std::lock_guard lock(b.mutex);
        if (m_index < b.base) return;
        // Copied so that the message is formatted and logged without holding the mutex.
        record = b.records[m_index - b.base];
    }
    Models::appendLogMsgExt(String::format(L"progress bar: %ls %ls (%d of %d)", what, record.text.c_str(), record.done,
                                           record.tasks),
                            1000, __FILE__, __LINE__, "ProgressBar");
}

namespace {
// Runs `change` on the bar's record; false when the records were cleared since.
template <class F>
bool changeRecord(std::size_t index, F&& change)
{
    // The change runs under the mutex, so it must not call update() or another function that locks
    // it.
    Bars& b = bars();
    std::lock_guard lock(b.mutex);
    if (index < b.base) return false;
    return change(b.records[index - b.base]);
}
} // namespace

void ProgressBar::setNumTasks(int tasks)
{
    changeRecord(m_index, [&](Record& r) { return r.tasks = tasks, true; });
}

void ProgressBar::enableButtons(bool enable)
{
    changeRecord(m_index, [&](Record& r) { return r.buttons = enable, true; });
}

void ProgressBar::nextTask()
{
    if (changeRecord(m_index, [](Record& r) { return ++r.done, true; })) update(L"task done");
}

void ProgressBar::close()
{
    const bool closing = changeRecord(m_index, [](Record& r) {
        // Reports whether the bar was still open, so that an explicit close() followed by the
        // destructor logs just one closing.
        const bool open = !r.closed;
        r.closed = true;
        return open;
    });
    if (closing) update(L"closed");
}

std::vector<ProgressBar::Record> ProgressBar::records()
{
    Bars& b = bars();
    std::lock_guard lock(b.mutex);
    return b.records;
}

void ProgressBar::clearRecords()
{
    Bars& b = bars();
    std::lock_guard lock(b.mutex);
    // Raised before the list is emptied, since the count of cleared records is taken from it.
    b.base += b.records.size();
    b.records.clear();
}

} // namespace Tamv6m2p4i30t0
