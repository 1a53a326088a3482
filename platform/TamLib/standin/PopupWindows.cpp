/*
 * Keeps popup windows as plain records instead of real ones and logs what is done to them.
 * PopupWindows::current() hands out the installed implementation, and RecordedPopupWindows is one
 * that works on a list of id and Window pairs. Operations look the id up first; queries on an
 * unknown id give empty or zero values, and changes to one do nothing. The text log and the list
 * of posted messages keep the order of the calls.
 */
#include "TamLib/PopupWindows.h"

#include <atomic>

namespace Tamv6m2p4i30t0 {

namespace {
// Not owned: whoever installs an implementation must reset this before destroying it.
std::atomic<PopupWindows*> g_windows{nullptr};

std::string rectText(const WindowRect& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}
} // namespace

PopupWindows* PopupWindows::current() noexcept { return g_windows.load(std::memory_order_acquire); }
// The release store pairs with the acquire load in current(), so a thread that sees the pointer
// also sees the object set up before it.
void PopupWindows::setCurrent(PopupWindows* windows) noexcept { g_windows.store(windows, std::memory_order_release); }

int RecordedPopupWindows::addWindow(const WindowRect& rect, bool visible)
{
    Window w;
    w.rect = rect;
    w.style = visible ? kVisible : 0;
    m_windows.emplace_back(m_next, w);
    // Ids are counted upwards and not reused after destroy().
    return m_next++;
}

void RecordedPopupWindows::setVisible(int window, bool visible)
{
    // Only the visible bit changes; the other style bits stay as they are.
    if (Window* w = find(window)) w->style = visible ? (w->style | kVisible) : (w->style & ~kVisible);
}

RecordedPopupWindows::Window* RecordedPopupWindows::find(int id)
{
    // The result points into m_windows, so use it before a window is added or removed.
    for (auto& [k, w] : m_windows)
        if (k == id) return &w;
    return nullptr;
}

const RecordedPopupWindows::Window* RecordedPopupWindows::window(int id) const
{
    // The cast lets the const queries share the lookup; find() itself changes nothing.
    return const_cast<RecordedPopupWindows*>(this)->find(id);
}

void RecordedPopupWindows::record(const std::string& line) { m_log.push_back(line); }

int RecordedPopupWindows::createPopup(unsigned resource, int parent)
{
    // A simulated failure returns 0, uses up no id and writes no log line.
    if (failCreate) return 0;
    // The dialog template's own size: 10x20 dialog units at 8 points, about 15x33 pixels.
    Window w;
    w.rect = {0, 0, 15, 33};
    w.parent = parent;
    m_windows.emplace_back(m_next, w);
    // The id is logged before it is counted up, so the log and the returned value agree.
    record("create " + std::to_string(m_next) + " resource " + std::to_string(resource) + " parent " +
           std::to_string(parent));
    return m_next++;
}

void RecordedPopupWindows::destroy(int window)
{
    for (auto it = m_windows.begin(); it != m_windows.end(); ++it)
        if (it->first == window) {
            m_windows.erase(it);
            record("destroy " + std::to_string(window));
            // Leaves at once, because the erased iterator must not be advanced.
            return;
        }
}

bool RecordedPopupWindows::exists(int window) const { return this->window(window) != nullptr; }

WindowRect RecordedPopupWindows::windowRect(int window) const
{
    const Window* w = this->window(window);
    return w ? w->rect : WindowRect{};
}

void RecordedPopupWindows::clientOrigin(int window, int& x, int& y) const
{
    const Window* w = this->window(window);
    // The client area starts at an offset from the window's corner: left 100 with clientX 8 gives
    // 108. Both outputs are set to 0 for an unknown window.
    x = w ? w->rect.left + w->clientX : 0;
    y = w ? w->rect.top + w->clientY : 0;
}

std::uint32_t RecordedPopupWindows::style(int window) const
{
    const Window* w = this->window(window);
    return w ? w->style : 0;
}

void RecordedPopupWindows::addExtendedStyle(int window, std::uint32_t bits)
{
    if (Window* w = find(window)) w->extendedStyle |= bits;
}

bool RecordedPopupWindows::setLayeredAttributes(int window, std::uint32_t colourKey, std::uint8_t alpha,
                                                std::uint32_t flags)
{
    Window* w = find(window);
    // A refused call leaves the attributes and the log untouched.
    if (!w || failLayered) return false;
    w->colourKey = colourKey;
    w->alpha = alpha;
    record("layered " + std::to_string(window) + " alpha " + std::to_string(alpha) + " flags " + std::to_string(flags));
    return true;
}

void RecordedPopupWindows::moveWindow(int window, const WindowRect& rect, bool)
{
    if (Window* w = find(window)) {
        w->rect = rect;
        record("move " + std::to_string(window) + " " + rectText(rect));
    }
}

void RecordedPopupWindows::resize(int window, int cx, int cy)
{
    if (Window* w = find(window)) {
        // The top left corner stays fixed: left 10 with a width of 200 gives right 210.
        w->rect.right = w->rect.left + cx;
        w->rect.bottom = w->rect.top + cy;
        record("size " + std::to_string(window) + " " + rectText(w->rect));
    }
}

void RecordedPopupWindows::bringToTop(int window)
{
    if (exists(window)) record("top " + std::to_string(window));
}

void RecordedPopupWindows::showWindow(int window, int command)
{
    if (Window* w = find(window)) {
        // Any command other than kShowHide counts as showing.
        w->style = command == kShowHide ? (w->style & ~kVisible) : (w->style | kVisible);
        record((command == kShowHide ? "hide " : "show ") + std::to_string(window));
    }
}

void RecordedPopupWindows::postMessage(int window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    // Stored even when no such window exists; nothing is delivered.
    m_posted.push_back({window, message, wParam, lParam});
}

} // namespace Tamv6m2p4i30t0
