// Headless windows of the host's views: a client area, a parent, the
// messages posted to it, and the two-column splitter that holds a 3-D view
// beside a picture view. They record what they were asked to do.
#pragma once

#include "VekBase/SmartPtr.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace Tamv6m2p4i30t0 {

struct WindowRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

class ViewWindow : public Vek_1_1::RefCounted {
public:
    static constexpr unsigned kSizeMessage = 5;

    ViewWindow(int width, int height, Vek_1_1::SmartPtr<ViewWindow> parent = nullptr);

    WindowRect getClientRect() const;
    WindowRect getWindowRect() const { return getClientRect(); }
    void setSize(int width, int height);
    ViewWindow* getParent() const { return m_parent.get(); }

    struct Message {
        unsigned id;
        std::uintptr_t wParam;
        std::intptr_t lParam;
    };
    void postMessage(unsigned id, std::uintptr_t wParam, std::intptr_t lParam);
    std::vector<Message> postedMessages() const;

private:
    mutable std::mutex m_mutex;
    int m_width;
    int m_height;
    Vek_1_1::SmartPtr<ViewWindow> m_parent;
    std::vector<Message> m_posted;
};

class SplitterWindow : public ViewWindow {
public:
    SplitterWindow(int width, int height, int columns = 2);

    // False for a column that does not exist.
    bool getColumnInfo(int column, int& width, int& minimum) const;
    void setColumnInfo(int column, int width, int minimum);
    virtual void recalcLayout();
    int layoutCount() const;

private:
    struct Column {
        int width = 0;
        int minimum = 0;
    };
    mutable std::mutex m_columnMutex;
    std::vector<Column> m_columns;
    int m_layouts = 0;
};

} // namespace Tamv6m2p4i30t0
