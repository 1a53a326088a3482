/*
 * Centres text vertically in two ways. For an edit control, OnNcCalcSize shrinks the client area
 * to one line and keeps the strips above and below as bands; painting and the dialog-code query
 * compute that frame first if it is missing. For dialog labels, centerLabelText measures the
 * wrapped text and moves the whole control.
 */
#include "src/Commands/EditVC.h"

#include <algorithm>
#include <sstream>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::String;

CEditVC::Bands CEditVC::computeBands(int windowWidth, int windowHeight, int clientWidth, int clientHeight,
                                     int textHeight)
{
    Bands b;
    // With a 104 by 24 window, a 100 by 20 client and text 14 high, offset is 3 and both borders
    // are 2. The top band is then {2, 2, 102, 5} and the bottom one {2, 19, 102, 22}. Text taller
    // than the client gives offset 0.
    b.offset = std::max(0, (clientHeight - textHeight) / 2);
    const int cy = (windowHeight - clientHeight) / 2;
    const int cx = (windowWidth - clientWidth) / 2;
    b.top = {cx, cy, windowWidth - cx, windowHeight - (cy + b.offset + textHeight)};
    b.bottom = {cx, cy + b.offset + textHeight, windowWidth - cx, windowHeight - cy};
    return b;
}

void CEditVC::OnNcCalcSize(Tam::WindowRect& proposed)
{
    const Tam::Control* c = control();
    if (!c) return;
    const int width = c->rect.width(), height = c->rect.height();
    m_bands = computeBands(width, height, width - 2 * kBorder, height - 2 * kBorder, kTextHeight);
    const int cx = (width - (width - 2 * kBorder)) / 2;
    proposed.top += m_bands.offset;
    proposed.bottom -= m_bands.offset;
    proposed.left += cx;
    proposed.right -= cx;
}

void CEditVC::recalcFrame()
{
    const Tam::Control* c = control();
    if (!c) return;
    // SetWindowPos with SWP_FRAMECHANGED sends WM_NCCALCSIZE with the frame's client rectangle.
    Tam::WindowRect client{kBorder, kBorder, c->rect.width() - kBorder, c->rect.height() - kBorder};
    // The adjusted rectangle is dropped; the call is made for the bands it stores in m_bands.
    OnNcCalcSize(client);
}

void CEditVC::OnNcPaint()
{
    if (!control()) return;
    if (frameMissing()) recalcFrame();
    ++m_paints;  // the border, then both bands in kBackground
    // The selection is read before the text is set again and restored afterwards, so a repaint
    // leaves it as it was.
    const auto [start, end] = getSel();
    setText(text());
    setSel(start, end);
}

void CEditVC::OnGetDlgCode()
{
    if (control() && frameMissing()) recalcFrame();
}

int wrappedTextHeight(const String& text, int width)
{
    // At least one character per line: a very narrow label would otherwise divide by zero, or keep
    // the loop for long words from ending.
    const int perLine = std::max(1, width / CEditVC::kCharWidth);
    std::wistringstream words(text.wstr());
    int lines = 0, used = 0;
    for (std::wstring word; words >> word;) {
        const int length = static_cast<int>(word.size());
        // With 10 characters per line, "scan the" uses 8; "object" would need 15 and opens a
        // second line. A word of 25 characters takes three lines and leaves 5 used. Text without
        // words has height 0.
        if (lines == 0 || used + (used > 0 ? 1 : 0) + length > perLine) {
            ++lines;
            used = std::min(length, perLine);
            // A word longer than a line breaks across lines.
            for (int rest = length - perLine; rest > 0; rest -= perLine) ++lines, used = std::min(rest, perLine);
        } else {
            used += 1 + length;
        }
    }
    return lines * CEditVC::kTextHeight;
}

void centerLabelText(Tam::DialogWindow& page)
{
    for (Tam::Control& c : page.controls()) {
        if (c.id != -1 || !(c.style & Tam::ControlStyle::kCenterImage) || c.text.isEmpty()) continue;
        // Clearing the style also marks the label as done: a second call skips it and does not
        // move it again.
        c.style &= ~Tam::ControlStyle::kCenterImage;
        const int height = c.rect.height();
        const int measured = wrappedTextHeight(c.text, c.rect.width());
        // A label 40 high with 28 of text moves down by 6. Both edges move, so the height stays;
        // text taller than the label moves it up.
        const int down = height / 2 - measured / 2;
        c.rect.top += down;
        c.rect.bottom += down;
    }
}
