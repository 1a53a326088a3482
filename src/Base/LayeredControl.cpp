/*
 * Creates a layered popup through the installed PopupWindows service and keeps it placed relative
 * to an anchor window. Creation applies the stored alpha and size, shows the window and then
 * places it; later moves and size changes run the same placement again. The placement itself is
 * pure rectangle arithmetic, apart from any window. The service is fetched anew for each
 * operation, and without it the window operations do nothing while settings are still stored.
 */
#include "src/Base/LayeredControl.h"

#include "VekBase/String.h"

namespace Tamv6m2p4i30t0 {

namespace {

PopupWindows* windows() { return PopupWindows::current(); }

WindowRect moved(const WindowRect& r, int dx, int dy) { return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

int centreX(const WindowRect& r) { return (r.left + r.right) / 2; }
int centreY(const WindowRect& r) { return (r.top + r.bottom) / 2; }

} // namespace

WindowRect CLayeredControl::anchoredRect(int anchor, const WindowRect& p, const WindowRect& c, int clientX,
                                         int clientY, int positionX, int positionY)
{
    constexpr int kSide = 15, kBottom = 65, kDown = 50;
    switch (anchor) {
    // The control's own offset cancels out, leaving client origin plus position: a client origin
    // of 200 and a position of 100 put the left edge at 300, wherever the control was before.
    case 0: return moved(c, positionX - (c.left - clientX), positionY - (c.top - clientY));
    case 12: return moved(c, centreX(p) - centreX(c), centreY(p) - centreY(c) + kDown);
    // With P = (0, 0, 800, 600) and a control of 200 x 40 at the origin, the shift is 400 - 100 =
    // 300 across and 600 - 65 - 40 = 495 down, which gives (300, 495, 500, 535).
    case 36: return moved(c, centreX(p) - centreX(c), p.bottom - kBottom - c.bottom);
    case 72: return moved(c, p.left + kSide - c.left, centreY(p) - centreY(c));
    case 96: return moved(c, p.left + kSide - c.left, p.bottom - kBottom - c.bottom);
    case 136: return moved(c, p.right - kSide - c.right, centreY(p) - centreY(c));
    case 160: return moved(c, p.right - kSide - c.right, p.bottom - kBottom - c.bottom);
    // The one case that changes the control's size as well as its place.
    default: return p;
    }
}

CLayeredControl::~CLayeredControl()
{
    if (PopupWindows* w = windows(); w && m_window) w->destroy(m_window);
}

int CLayeredControl::create()
{
    PopupWindows* w = windows();
    if (!w) return 0;
    m_window = w->createPopup(kDialogResource, m_parent);
    if (!m_window || !w->exists(m_window)) return 0;
    // The layered style has to be on the window before its attributes are set, as Windows refuses
    // them for a window that is not layered.
    w->addExtendedStyle(m_window, m_extendedStyle);
    if (!w->setLayeredAttributes(m_window, kColourKey, m_alpha, kColourKeyAndAlpha)) return 0;
    // Before the placement below, which reads the window's rectangle: right, bottom and centred
    // anchors depend on the final size. A stored size of (0, 0) takes over the size the window was
    // created with.
    setSize(m_cx, m_cy);
    w->bringToTop(m_window);
    show(PopupWindows::kShow);
    repositionOverParent();
    return 1;
}

void CLayeredControl::show(int command)
{
    PopupWindows* w = windows();
    if (!w || !m_window) return;
    // Only a plain show request is tied to the parent's visibility; other commands, or a parent id
    // that is 0 or no longer exists, pass through unchanged.
    if (command == PopupWindows::kShow && m_parent && w->exists(m_parent))
        command = (w->style(m_parent) & PopupWindows::kVisible) ? PopupWindows::kShow : PopupWindows::kShowHide;
    w->showWindow(m_window, command);
}

void CLayeredControl::repositionOverParent()
{
    PopupWindows* w = windows();
    if (!w || !m_window || !w->exists(m_window) || !m_anchorWindow || !w->exists(m_anchorWindow)) return;
    int clientX = 0, clientY = 0;
    w->clientOrigin(m_anchorWindow, clientX, clientY);
    w->moveWindow(m_window,
                  anchoredRect(m_anchor, w->windowRect(m_anchorWindow), w->windowRect(m_window), clientX, clientY,
                               m_x, m_y),
                  true);
}

int CLayeredControl::setAnchor(int anchor)
{
    const int previous = m_anchor;
    m_anchor = anchor;
    return previous;
}

void CLayeredControl::setSize(int cx, int cy, int* previousCx, int* previousCy)
{
    PopupWindows* w = windows();
    // The stored id can outlive its window, so existence is checked too; a vanished window is
    // treated like one not yet created.
    const bool window = w && m_window && w->exists(m_window);
    int oldCx = m_cx, oldCy = m_cy;
    if (window && (cx != 0 || cy != 0)) {
        const WindowRect r = w->windowRect(m_window);
        oldCx = r.width();
        oldCy = r.height();
        m_cx = cx;
        m_cy = cy;
        w->resize(m_window, cx, cy);
    } else if (window) {
        const WindowRect r = w->windowRect(m_window);
        m_cx = r.width();
        m_cy = r.height();
    } else {
        // Kept for the creation, which applies it.
        m_cx = cx;
        m_cy = cy;
    }
    if (previousCx) *previousCx = oldCx;
    if (previousCy) *previousCy = oldCy;
}

int CLayeredControl::setAlpha(int alpha)
{
    const int previous = m_alpha;
    m_alpha = alpha < 0 ? 200 : static_cast<std::uint8_t>(alpha);
    return previous;
}

bool CLayeredControl::onWndMsg(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    switch (message) {
    case kProgressText:
        delete reinterpret_cast<Vek_1_1::String*>(lParam); // null: nothing to free
        return false;
    case kEraseBackground: return true;
    case kResize:
        // Posted rather than sent, so the size handling runs from the message queue after the
        // current message has returned.
        if (PopupWindows* w = windows(); w && m_window) w->postMessage(m_window, kSizeMessage, wParam, lParam);
        return true;
    default: return false;
    }
}

bool CLayeredControl::passesToDialogManager(std::uintptr_t key) const
{
    return key != 27 && key != 119 && key != 13;
}

} // namespace Tamv6m2p4i30t0
