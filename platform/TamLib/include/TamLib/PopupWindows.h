// The host's windowing system as the plug-in's floating panels use it: top-
// level popup windows, in screen coordinates, made layered (a colour key and
// an opacity), moved, sized, shown and sent messages. Used on the user-
// interface thread. The host installs the implementation; the stand-in
// (RecordedPopupWindows) keeps every window's state and records each call,
// showing nothing.
#pragma once

#include "TamLib/ViewWindow.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Tamv6m2p4i30t0 {

inline bool operator==(const WindowRect& a, const WindowRect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

class PopupWindows {
public:
    static constexpr int kShowHide = 0; // show commands
    static constexpr int kShow = 5;
    static constexpr std::uint32_t kVisible = 0x10000000; // window style bit

    virtual ~PopupWindows() = default;

    // A popup of dialog resource `resource` owned by `parent` (0: none); 0 when none can be made.
    virtual int createPopup(unsigned resource, int parent) = 0;
    virtual void destroy(int window) = 0;
    virtual bool exists(int window) const = 0;
    virtual WindowRect windowRect(int window) const = 0;
    // The top-left of the client area in screen coordinates.
    virtual void clientOrigin(int window, int& x, int& y) const = 0;
    virtual std::uint32_t style(int window) const = 0;
    virtual void addExtendedStyle(int window, std::uint32_t bits) = 0;
    virtual bool setLayeredAttributes(int window, std::uint32_t colourKey, std::uint8_t alpha, std::uint32_t flags) = 0;
    virtual void moveWindow(int window, const WindowRect& rect, bool repaint) = 0;
    // Keeps position, Z order and activation.
    virtual void resize(int window, int cx, int cy) = 0;
    virtual void bringToTop(int window) = 0;
    virtual void showWindow(int window, int command) = 0;
    virtual void postMessage(int window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) = 0;

    // The installed system; null when the host shows no windows.
    static PopupWindows* current() noexcept;
    static void setCurrent(PopupWindows* windows) noexcept;
};

// Windows kept as state, every call recorded as one line ("create 2 parent 1",
// "move 2 785,635 200x100", ...). Windows other than popups (the host's own)
// are added with addWindow.
class RecordedPopupWindows : public PopupWindows {
public:
    struct Window {
        WindowRect rect;
        int clientX = 0, clientY = 0; // client origin relative to the window's top-left
        std::uint32_t style = 0;
        std::uint32_t extendedStyle = 0;
        std::uint32_t colourKey = 0;
        int alpha = -1;
        int parent = 0;
    };

    // A window of the host (visible); returns its id.
    int addWindow(const WindowRect& rect, bool visible = true);
    void setVisible(int window, bool visible);
    const Window* window(int id) const;
    std::vector<std::string> log() const { return m_log; }
    struct Posted {
        int window;
        unsigned message;
        std::uintptr_t wParam;
        std::intptr_t lParam;
    };
    const std::vector<Posted>& posted() const { return m_posted; }
    // When set, createPopup and setLayeredAttributes fail.
    bool failCreate = false;
    bool failLayered = false;

    int createPopup(unsigned resource, int parent) override;
    void destroy(int window) override;
    bool exists(int window) const override;
    WindowRect windowRect(int window) const override;
    void clientOrigin(int window, int& x, int& y) const override;
    std::uint32_t style(int window) const override;
    void addExtendedStyle(int window, std::uint32_t bits) override;
    bool setLayeredAttributes(int window, std::uint32_t colourKey, std::uint8_t alpha, std::uint32_t flags) override;
    void moveWindow(int window, const WindowRect& rect, bool repaint) override;
    void resize(int window, int cx, int cy) override;
    void bringToTop(int window) override;
    void showWindow(int window, int command) override;
    void postMessage(int window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;

private:
    void record(const std::string& line);
    Window* find(int id);

    std::vector<std::pair<int, Window>> m_windows;
    std::vector<std::string> m_log;
    std::vector<Posted> m_posted;
    int m_next = 1;
};

} // namespace Tamv6m2p4i30t0
