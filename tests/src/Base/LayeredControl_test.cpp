#include "src/Base/LayeredControl.h"

#include "VekBase/String.h"

#include <gtest/gtest.h>

namespace Tam = Tamv6m2p4i30t0;
using Tam::CLayeredControl;
using Tam::WindowRect;

TEST(LayeredControl, AnchorRules)
{
    const WindowRect parent{0, 0, 1000, 800};
    const WindowRect control{10, 10, 210, 110}; // 200x100
    struct Case {
        int anchor;
        WindowRect expected;
    };
    const Case cases[] = {
        {160, {785, 635, 985, 735}}, {12, {400, 400, 600, 500}},  {36, {400, 635, 600, 735}},
        {72, {15, 350, 215, 450}},   {96, {15, 635, 215, 735}},   {136, {785, 350, 985, 450}},
        {5, parent},                 {0, {130, 140, 330, 240}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CLayeredControl::anchoredRect(c.anchor, parent, control, 30, 40, 100, 100), c.expected) << c.anchor;
}

class LayeredControlWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        Tam::PopupWindows::setCurrent(&windows);
        mainWindow = windows.addWindow({0, 0, 1000, 800});
    }
    void TearDown() override { Tam::PopupWindows::setCurrent(nullptr); }
    Tam::RecordedPopupWindows windows;
    int mainWindow = 0;
};

TEST_F(LayeredControlWindows, CreationMakesALayeredWindowAtItsAnchor)
{
    CLayeredControl control(mainWindow, mainWindow);
    control.setAnchor(160);
    control.setSize(200, 100);
    EXPECT_EQ(control.setAlpha(-1), 200);
    EXPECT_EQ(control.alpha(), 200);
    ASSERT_EQ(control.create(), 1);
    const auto* w = windows.window(control.window());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->rect, (WindowRect{785, 635, 985, 735}));
    EXPECT_EQ(w->extendedStyle, 0x80020u);
    EXPECT_EQ(w->colourKey, 0xF0F0F0u);
    EXPECT_EQ(w->alpha, 200);
    EXPECT_TRUE(w->style & Tam::PopupWindows::kVisible);
    const std::vector<std::string> expected = {"create 2 resource 2012 parent 1", "layered 2 alpha 200 flags 3",
                                               "size 2 0,0 200x100", "top 2", "show 2", "move 2 785,635 200x100"};
    EXPECT_EQ(windows.log(), expected);

    // Moving it re-anchors it; another anchor applies at the next move.
    windows.moveWindow(control.window(), {5, 5, 205, 105}, true);
    control.onMove();
    EXPECT_EQ(windows.window(control.window())->rect, (WindowRect{785, 635, 985, 735}));
    EXPECT_EQ(control.setAnchor(12), 160);
    EXPECT_EQ(windows.window(control.window())->rect.left, 785);
    control.onSize();
    EXPECT_EQ(windows.window(control.window())->rect, (WindowRect{400, 400, 600, 500}));
}

TEST_F(LayeredControlWindows, ShowingFollowsTheParentAndFailuresReportZero)
{
    windows.setVisible(mainWindow, false);
    CLayeredControl hidden(mainWindow, mainWindow);
    ASSERT_EQ(hidden.create(), 1);
    EXPECT_FALSE(windows.window(hidden.window())->style & Tam::PopupWindows::kVisible) << "the parent is hidden";

    windows.failLayered = true;
    CLayeredControl noLayer(mainWindow, mainWindow);
    EXPECT_EQ(noLayer.create(), 0);
    EXPECT_TRUE(windows.exists(noLayer.window())) << "the window made so far stays";
    windows.failLayered = false;
    windows.failCreate = true;
    CLayeredControl none(mainWindow, mainWindow);
    EXPECT_EQ(none.create(), 0);
    Tam::PopupWindows::setCurrent(nullptr);
    CLayeredControl noSystem(mainWindow, mainWindow);
    EXPECT_EQ(noSystem.create(), 0);
    noSystem.repositionOverParent(); // nothing to move, nothing fails
}

TEST_F(LayeredControlWindows, MessagesAndKeys)
{
    CLayeredControl control(mainWindow, mainWindow);
    ASSERT_EQ(control.create(), 1);
    // The progress text is freed (the sanitizer build sees a leak or a double free).
    auto* text = new Vek_1_1::String(L"frames 12");
    EXPECT_FALSE(control.onWndMsg(CLayeredControl::kProgressText, 0, reinterpret_cast<std::intptr_t>(text)));
    EXPECT_FALSE(control.onWndMsg(CLayeredControl::kProgressText, 0, 0)) << "a null text is passed on";
    EXPECT_TRUE(control.onWndMsg(CLayeredControl::kEraseBackground, 0, 0));
    EXPECT_TRUE(control.onWndMsg(CLayeredControl::kResize, 7, 9));
    ASSERT_EQ(windows.posted().size(), 1u);
    EXPECT_EQ(windows.posted()[0].message, CLayeredControl::kSizeMessage);
    EXPECT_EQ(windows.posted()[0].wParam, 7u);
    EXPECT_EQ(windows.posted()[0].lParam, 9);
    EXPECT_FALSE(control.onWndMsg(0x200, 0, 0));
    for (const std::uintptr_t key : {27u, 119u, 13u}) EXPECT_FALSE(control.passesToDialogManager(key)) << key;
    EXPECT_TRUE(control.passesToDialogManager('A'));
}
