// The centred edit field: the bands above and below its text line, the
// client area they leave, a line taller than the field, and the label
// centring of the option pages.
#include "src/Commands/EditVC.h"

#include "TamLib/DlgBase.h"

#include <gtest/gtest.h>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::String;

namespace {

void expectRect(const Tam::WindowRect& r, int left, int top, int right, int bottom)
{
    EXPECT_EQ(r.left, left);
    EXPECT_EQ(r.top, top);
    EXPECT_EQ(r.right, right);
    EXPECT_EQ(r.bottom, bottom);
}

} // namespace

TEST(EditVC, TheBandsFillTheFieldAboveAndBelowItsTextLine)
{
    // 100 x 30 with a 2-pixel frame: client 96 x 26, a 13-pixel line: 6 pixels above it.
    const CEditVC::Bands b = CEditVC::computeBands(100, 30, 96, 26, 13);
    EXPECT_EQ(b.offset, 6);
    expectRect(b.top, 2, 2, 98, 9);
    expectRect(b.bottom, 2, 21, 98, 28);
    // A line taller than the client area gets no offset.
    EXPECT_EQ(CEditVC::computeBands(100, 14, 96, 10, 13).offset, 0);
}

TEST(EditVC, TheFrameIsComputedOnFirstUseAndNarrowsTheClientArea)
{
    Tam::DialogTemplate t;
    t.name = String(L"EDITVCTEST");
    // 20 x 20 dialog units: 30 x 32 pixels.
    t.controls = {{10, Tam::ControlKind::Edit, String(L"5.0"), 0, 0, 20, 20, 0},
                  {-1, Tam::ControlKind::Static, String(L"Depth Range up to:"), 0, 30, 90, 20,
                   Tam::ControlStyle::kCenterImage}};
    Tam::DialogTemplates::add(nullptr, t);
    Tam::DialogFrame frame;
    ASSERT_TRUE(frame.createWindow(nullptr, t.name));
    CEditVC field;
    field.attach(frame.window(), 10);
    const Tam::WindowRect rect = frame.window()->control(10)->rect;
    EXPECT_EQ(field.bands().top.height(), 0);
    field.OnGetDlgCode();
    const int clientHeight = rect.height() - 2 * CEditVC::kBorder;
    EXPECT_EQ(field.bands().offset, (clientHeight - CEditVC::kTextHeight) / 2);
    Tam::WindowRect proposed{2, 2, rect.width() - 2, rect.height() - 2};
    field.OnNcCalcSize(proposed);
    EXPECT_EQ(proposed.height(), rect.height() - 4 - 2 * field.bands().offset);
    field.setSel(1, 2);
    field.OnNcPaint();
    EXPECT_EQ(field.paints(), 1);
    EXPECT_EQ(field.getSel(), std::make_pair(1, 2));
    EXPECT_EQ(field.text().stringAnsi(), "5.0");

    // A one-line label moves down to the middle of its box, once.
    Tam::Control& label = frame.window()->controls()[1];
    const int top = label.rect.top, height = label.rect.height();
    centerLabelText(*frame.window());
    EXPECT_EQ(label.rect.top, top + height / 2 - CEditVC::kTextHeight / 2);
    EXPECT_FALSE(label.style & Tam::ControlStyle::kCenterImage);
    centerLabelText(*frame.window());
    EXPECT_EQ(label.rect.top, top + height / 2 - CEditVC::kTextHeight / 2);
}
