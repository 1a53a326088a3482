// The host's edit control: what each input mode lets through, the length
// cut, and a read-only field that takes no typing.
#include "TamLib/CustomEdit.h"
#include "TamLib/DlgBase.h"

#include <gtest/gtest.h>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::String;

TEST(CustomEdit, EachModeLeavesOutWhatItDoesNotTake)
{
    struct Case {
        // A limit of 0 means no cut, as the first five rows show.
        int mode, maxChars;
        const wchar_t* typed;
        const char* kept;
    } cases[] = {
        {0, 0, L"any text: 1/2", "any text: 1/2"},
        {1, 0, L"a\\b/c:d*e?f\"g<h>i|j", "abcdefghij"},
        {2, 0, L"Station a/b-2", "Station ab-2"},
        {3, 0, L"-1.5.2x", "-1.52"},
        {4, 0, L"-12.3", "123"},
        {0, 4, L"abcdef", "abcd"},
        {4, 3, L"1a2b3c4", "123"},
    };
    // Mode 3 keeps a leading minus and the first point, so "-1.5.2x" becomes "-1.52". The cut
    // comes after the filter: "1a2b3c4" with limit 3 gives "123", where cutting first would leave
    // "12".
    for (const Case& c : cases)
        EXPECT_EQ(Tam::CCustomEdit::filter(c.mode, c.maxChars, String(c.typed)).stringAnsi(), c.kept)
            << c.mode << " " << String(c.typed).stringAnsi();
}

TEST(CustomEdit, TypingGoesThroughTheFieldsFilterAndAReadOnlyFieldTakesNothing)
{
    Tam::DialogTemplate t;
    t.name = String(L"CUSTOMEDITTEST");
    t.controls = {{10, Tam::ControlKind::Edit, String(L""), 0, 0, 50, 16, 0},
                  {11, Tam::ControlKind::Edit, String(L"fixed"), 0, 20, 50, 16, 0}};
    // The template has to be registered before createWindow, which looks it up by name.
    Tam::DialogTemplates::add(nullptr, t);
    Tam::DialogFrame frame;
    ASSERT_TRUE(frame.createWindow(nullptr, t.name));
    Tam::CCustomEdit number, path;
    number.attach(frame.window(), 10);
    number.setMode(4);
    number.setMaxChars(5);
    path.attach(frame.window(), 11);
    path.setReadOnly(true);
    // Mode 4 leaves 12345678 of this text, and the limit of 5 cuts it to 12345.
    frame.type(10, String(L"12-34x5678"));
    EXPECT_EQ(number.text().stringAnsi(), "12345");
    frame.type(11, String(L"other"));
    // Typing into the read-only field is dropped whole and leaves the old text.
    EXPECT_EQ(path.text().stringAnsi(), "fixed");
    // The program itself may still set a read-only field.
    path.setText(String(L"/data"));
    EXPECT_EQ(path.text().stringAnsi(), "/data");
}
