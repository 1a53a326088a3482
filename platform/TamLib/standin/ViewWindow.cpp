/*
 * Models windows as plain data: a size, a parent and a list of posted messages that are recorded
 * in order and not dispatched. The splitter adds columns guarded by a mutex of their own, separate
 * from the one for size and messages.
 */
#include "TamLib/ViewWindow.h"

namespace Tamv6m2p4i30t0 {

ViewWindow::ViewWindow(int width, int height, Vek_1_1::SmartPtr<ViewWindow> parent)
    : m_width(width), m_height(height), m_parent(std::move(parent))
{
}

WindowRect ViewWindow::getClientRect() const
{
    std::lock_guard lock(m_mutex);
    return {0, 0, m_width, m_height};
}

void ViewWindow::setSize(int width, int height)
{
    std::lock_guard lock(m_mutex);
    m_width = width;
    m_height = height;
}

void ViewWindow::postMessage(unsigned id, std::uintptr_t wParam, std::intptr_t lParam)
{
    std::lock_guard lock(m_mutex);
    m_posted.push_back({id, wParam, lParam});
}

std::vector<ViewWindow::Message> ViewWindow::postedMessages() const
{
    std::lock_guard lock(m_mutex);
    return m_posted;
}

// A column count of zero or less becomes 1, which also keeps the division below from dividing by
// zero.
SplitterWindow::SplitterWindow(int width, int height, int columns)
    : ViewWindow(width, height), m_columns(columns > 0 ? columns : 1)
{
    // Integer division drops the remainder: 644 over 3 columns gives 214 each and leaves 2
    // unassigned. A later setSize does not redo the shares.
    const int share = width / static_cast<int>(m_columns.size());
    for (Column& c : m_columns) c.width = share;
}

bool SplitterWindow::getColumnInfo(int column, int& width, int& minimum) const
{
    std::lock_guard lock(m_columnMutex);
    // On a bad index width and minimum stay untouched, so check the result before reading them.
    if (column < 0 || column >= static_cast<int>(m_columns.size())) return false;
    width = m_columns[column].width;
    minimum = m_columns[column].minimum;
    return true;
}

void SplitterWindow::setColumnInfo(int column, int width, int minimum)
{
    std::lock_guard lock(m_columnMutex);
    if (column < 0 || column >= static_cast<int>(m_columns.size())) return;
    m_columns[column] = {width, minimum};
}

void SplitterWindow::recalcLayout()
{
    // Only counts the request; column widths do not change.
    std::lock_guard lock(m_columnMutex);
    ++m_layouts;
}

int SplitterWindow::layoutCount() const
{
    std::lock_guard lock(m_columnMutex);
    return m_layouts;
}

} // namespace Tamv6m2p4i30t0
