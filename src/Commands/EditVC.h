// The single-line edit field of the option pages and the small calibration
// and production dialogs: the host's edit control (input filter, length,
// read-only state, numeric limits) whose text line sits in the vertical
// middle of a field taller than one line, the space above and below it being
// non-client bands painted in the field's background. And the label centring
// of the option pages: a multi-line label is moved so that its lines are
// centred on its row.
//
// Geometry (pixels, the fixed font model: a text line is kTextHeight high,
// an average character kCharWidth wide): a field's window is its control's
// rectangle, its client area that less a kBorder frame on every side.
// Threads: the user-interface thread.
#pragma once

#include "TamLib/CustomEdit.h"

class CEditVC : public Tamv6m2p4i30t0::CCustomEdit {
public:
    static constexpr int kTextHeight = 13;  // "Ky" in the dialog font
    static constexpr int kCharWidth = 6;
    static constexpr int kBorder = 2;

    struct Bands {
        Tamv6m2p4i30t0::WindowRect top, bottom;  // window coordinates, (0, 0) the window's corner
        int offset = 0;                         // space above (and below) the text line in the client area
    };
    // The bands of a window of W x H with a client area of w x h and a text
    // line `textHeight` high; a line taller than the client area gets offset 0.
    static Bands computeBands(int windowWidth, int windowHeight, int clientWidth, int clientHeight, int textHeight);

    // WM_NCCALCSIZE: computes the bands and narrows `proposed` (the client
    // rectangle the frame leaves) by the offset above and below and the frame's sides.
    void OnNcCalcSize(Tamv6m2p4i30t0::WindowRect& proposed);
    // WM_NCPAINT: the frame first computed when it is not yet, then both
    // bands painted in the background, the text set again with its selection kept.
    void OnNcPaint();
    // WM_GETDLGCODE: the frame first computed when it is not yet.
    void OnGetDlgCode();

    const Bands& bands() const { return m_bands; }
    int paints() const { return m_paints; }

private:
    bool frameMissing() const { return m_bands.top.width() <= 0 && m_bands.top.height() <= 0; }
    void recalcFrame();

    Bands m_bands;
    int m_paints = 0;
};

// Centres the text of every unnamed label (id -1) of `page` drawn with
// ControlStyle::kCenterImage on its box: the style bit is removed and the
// label moved down so that its wrapped lines sit in the box's middle.
void centerLabelText(Tamv6m2p4i30t0::DialogWindow& page);
// The height in pixels of `text` wrapped at word breaks into lines of `width` pixels.
int wrappedTextHeight(const Vek_1_1::String& text, int width);
