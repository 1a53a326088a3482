// The host's task progress bar: a text, a number of tasks, the task being
// worked on, and buttons the user may stop with. Headless: each change is a
// line of the host log ("progress bar: ...") and the bars are recorded.
// Threads: the user-interface thread (the record may be read from any thread).
#pragma once

#include "VekBase/String.h"

#include <vector>

namespace Tamv6m2p4i30t0 {

class ViewWindow;

class ProgressBar {
public:
    // The host's arguments: parent window (may be null), text, two numbers of
    // its own, whether it stays on top, and task tokens (null: none).
    ProgressBar(ViewWindow* parent, const Vek_1_1::String& text, int first, int second, bool onTop,
                const wchar_t* const* tasks);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void setNumTasks(int tasks);
    void nextTask();
    void enableButtons(bool enable);
    // Closes the bar (the destructor closes it too).
    void close();

    struct Record {
        Vek_1_1::String text;
        int tasks = 0;
        int done = 0;
        bool buttons = false;
        bool closed = false;
    };
    // Every bar made since the last clear, in order.
    static std::vector<Record> records();
    static void clearRecords();

private:
    void update(const wchar_t* what);
    std::size_t m_index;
};

} // namespace Tamv6m2p4i30t0
