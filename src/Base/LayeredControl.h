// The base of the small panels that float, semi-transparent, over the live
// view: a layered popup whose background colour (the key RGB(240, 240, 240))
// is fully transparent, kept at a corner, edge or the centre of an anchor
// window whenever it moves or is resized. Coordinates are screen pixels.
//
// Anchor rules (P the anchor window's rectangle, the control keeps its size):
//   0   top-left at `position` in P's client area
//   12  centred on P, 50 pixels down        36  centred across, bottom at P.bottom - 65
//   72  left at P.left + 15, centred down   96  left at P.left + 15, bottom at P.bottom - 65
//   136 right at P.right - 15, centred down 160 right at P.right - 15, bottom at P.bottom - 65
//   any other: the control takes P itself.
//
// Lives on the user-interface thread; the windows come from the host's
// PopupWindows (none installed: nothing is created). Other threads talk to
// it only by posting messages; a progress text (0x473) arrives as a heap
// String that the control deletes.
#pragma once

#include "TamLib/PopupWindows.h"

#include <cstdint>

namespace Tamv6m2p4i30t0 {

class CLayeredControl {
public:
    static constexpr unsigned kDialogResource = 2012;
    static constexpr std::uint32_t kColourKey = 0xF0F0F0;
    static constexpr std::uint32_t kLayeredTransparent = 0x80020; // WS_EX_LAYERED | WS_EX_TRANSPARENT
    static constexpr std::uint32_t kColourKeyAndAlpha = 0x3;      // LWA_COLORKEY | LWA_ALPHA
    static constexpr unsigned kProgressText = 0x473;
    static constexpr unsigned kResize = 0x761;
    static constexpr unsigned kSizeMessage = 0x0005;  // WM_SIZE
    static constexpr unsigned kEraseBackground = 0x0014;

    // The placement of `control` by `anchor` over `anchorWindow`; (clientX,
    // clientY) is the anchor window's client origin, `position` the place for anchor 0.
    static WindowRect anchoredRect(int anchor, const WindowRect& anchorWindow, const WindowRect& control,
                                   int clientX, int clientY, int positionX, int positionY);

    // `parent` gates showing; `anchorWindow` is followed (window ids, 0: none).
    CLayeredControl(int parent, int anchorWindow) : m_parent(parent), m_anchorWindow(anchorWindow) {}
    virtual ~CLayeredControl();
    CLayeredControl(const CLayeredControl&) = delete;
    CLayeredControl& operator=(const CLayeredControl&) = delete;

    // Makes the layered window and shows it at its place: 1, or 0 when the
    // window or its layered attributes could not be made (the window made so
    // far stays; a later call may try again).
    virtual int create();
    virtual std::uint32_t backgroundBrush() const { return kColourKey; }
    // SW_SHOW becomes SW_HIDE while the parent is hidden.
    virtual void show(int command);

    void repositionOverParent();
    int setAnchor(int anchor);
    // With a window and a size other than (0, 0): resizes it and returns its
    // previous size; with a window and (0, 0) the stored size becomes the
    // window's; without a window the size is kept for create(). Otherwise the
    // previously stored size is returned.
    void setSize(int cx, int cy, int* previousCx = nullptr, int* previousCy = nullptr);
    // Negative: 200. Takes effect at the next creation.
    int setAlpha(int alpha);
    void setPosition(int x, int y)
    {
        m_x = x;
        m_y = y;
    }

    // Before the message map: true when handled.
    bool onWndMsg(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
    // Whether a key message may reach the dialog manager: not Escape, F8 or
    // Return, which it would turn into closing the panel.
    bool passesToDialogManager(std::uintptr_t key) const;
    void onMove() { repositionOverParent(); }
    void onSize() { repositionOverParent(); }

    int window() const { return m_window; }
    int anchor() const { return m_anchor; }
    int alpha() const { return m_alpha; }

private:
    std::uint32_t m_extendedStyle = kLayeredTransparent;
    std::uint8_t m_alpha = 200;
    int m_parent;
    int m_anchorWindow;
    int m_anchor = 72;
    int m_x = 100, m_y = 100;
    int m_cx = 0, m_cy = 0;
    int m_window = 0;
};

} // namespace Tamv6m2p4i30t0
