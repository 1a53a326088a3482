// The report list control: the order of typed texts (hexadecimal, decimal
// with signs and percent, ISO dates, text), separator rows that split a sort,
// header clicks, the reset of the sort after an edit, the check-box modes,
// in-place editing with Tab and a refused edit, and column headers from text.
#include "src/Views/ReportCtrl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::String;

namespace {

// Runs the control on a window built from a template in memory. A callback stands in for the
// parent: it records what the list sends and can refuse an edit.
class ReportList : public ::testing::Test {
protected:
    void SetUp() override
    {
        Tam::DialogTemplate t;
        t.name = String(L"REPORTLISTTEST");
        t.width = 300;
        t.height = 200;
        t.controls = {{kList, Tam::ControlKind::ListView, String(L""), 0, 0, 300, 200, 0}};
        // The list is given the address of this member, so the window gets its content before
        // attach looks for the control in it.
        window = Tam::DialogWindow(t);
        list.attach(&window, kList);
        // For RCM_BEGINEDIT the last argument is the column, and a non-zero answer refuses the
        // edit. Every other message is answered with 0.
        list.setParent([this](unsigned message, std::uintptr_t w, std::intptr_t l) -> std::intptr_t {
            messages.push_back({message, static_cast<int>(w), static_cast<int>(l)});
            return message == RCM_BEGINEDIT && refuseColumn == static_cast<int>(l) ? 1 : 0;
        });
        list.insertColumn(0, String(L"Name"));
        list.insertColumn(1, String(L"Value"));
    }
    // Index -1 appends, so the rows start in the order given. Column 0 is the same in each row;
    // only column 1 tells them apart.
    void fill(std::vector<const wchar_t*> values)
    {
        list.deleteAllItems();
        for (const wchar_t* v : values) list.insertItem(-1, {String(L"row"), String(v)});
    }
    std::vector<std::string> column(int c) const
    {
        std::vector<std::string> out;
        for (int r = 0; r < list.countItems(); ++r) out.push_back(list.itemText(r, c).stringAnsi());
        return out;
    }
    struct Message {
        unsigned id;
        int w, l;
    };

    static constexpr int kList = 100;
    Tam::DialogWindow window;
    CReportCtrl list;
    std::vector<Message> messages;
    // -1 matches no column, so edits are allowed until a test sets this.
    int refuseColumn = -1;
};

TEST_F(ReportList, TextsSortByTheirKind)
{
    using V = std::vector<std::string>;
    // In the first case A counts as 10 and "10" as 16, which gives 9, A, 10; plain text order
    // would put "10" first. In the percent case "12%" counts as 12 and comes after 2, where text
    // order would put it before.
    struct Case {
        const char* what;
        std::vector<const wchar_t*> values;
        V ascending;
    } cases[] = {
        {"hexadecimal integers", {L"A", L"10", L"9"}, V{"9", "A", "10"}},
        {"a sign makes a decimal number", {L"3", L"-5", L"12"}, V{"-5", "3", "12"}},
        {"decimals with percent", {L"12%", L"2", L"1.5"}, V{"1.5", "2", "12%"}},
        {"ISO dates in any locale", {L"2026-12-01", L"2025-01-31 23:59", L"2026-02-10T08:00:00"},
         V{"2025-01-31 23:59", "2026-02-10T08:00:00", "2026-12-01"}},
        {"text without regard to case", {L"beta", L"Alpha", L"gamma"}, V{"Alpha", "beta", "gamma"}},
    };
    list.setSortable(true);
    for (const Case& c : cases) {
        fill(c.values);
        list.sortItems(1, true);
        EXPECT_EQ(column(1), c.ascending) << c.what;
        list.sortItems(1, false);
        // Descending must be the exact reverse. That holds because no two values of a case are
        // equal; a new case has to keep to this, since ties need not swap places.
        EXPECT_EQ(column(1), V(c.ascending.rbegin(), c.ascending.rend())) << c.what;
    }
    EXPECT_LT(CReportCtrl::compareTexts(String(L"-5"), String(L"3")), 0);
    EXPECT_EQ(CReportCtrl::compareTexts(String(L"ABC"), String(L"abc")), 0);
}

TEST_F(ReportList, ASeparatorRowSplitsTheSortIntoBlocks)
{
    list.setSortable(true);
    list.setSeparator(String(L"New Option"));
    // Only the rows above the separator take part in the sort here. Sorted as an ordinary text,
    // "New Option" would land between "mid" and "zeta", and the empty row would not be sure to
    // stay last.
    fill({L"zeta", L"alpha", L"New Option", L""});
    list.insertItem(1, {String(L"row"), String(L"mid")});
    list.headerClick(1);
    EXPECT_EQ(column(1), (std::vector<std::string>{"alpha", "mid", "zeta", "New Option", ""}));
    EXPECT_EQ(list.sortColumn(), 1);
    EXPECT_TRUE(list.isSortAscending());
    list.headerClick(1);  // the same header again: the other way, the separator stays
    EXPECT_EQ(column(1), (std::vector<std::string>{"zeta", "mid", "alpha", "New Option", ""}));
    EXPECT_FALSE(list.isSortAscending());
    // Guards back(), which is undefined on an empty vector.
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().id, RCM_SORTED);
    // The last sort was the descending one, and it is reported with 0.
    EXPECT_EQ(messages.back().l, 0);
}

TEST_F(ReportList, AnEditResetsTheSortAndTabMovesOnWrapping)
{
    list.setSortable(true);
    list.setEditable(true);
    fill({L"b", L"a"});
    // The sort puts "a" in row 0, so the edit below replaces "a", not "b".
    list.sortItems(1, true);
    ASSERT_TRUE(list.beginEdit(0, 1));
    list.setEditText(String(L"c"));
    EXPECT_TRUE(list.keyDown(CReportCtrl::kTab));  // commits, wraps to column 0
    EXPECT_EQ(list.itemText(0, 1).stringAnsi(), "c");
    // With "c" above "b" the rows are no longer in order. The list drops the sort mark and leaves
    // the row where it is, so the user does not lose sight of it while tabbing on.
    EXPECT_EQ(list.sortColumn(), -1);
    EXPECT_EQ(list.editColumn(), 0);
    EXPECT_TRUE(list.keyDown(CReportCtrl::kTab));
    EXPECT_EQ(list.editColumn(), 1);
    EXPECT_TRUE(list.keyDown(CReportCtrl::kTab));
    EXPECT_EQ(list.editColumn(), 0);  // wrapped
    list.setEditText(String(L"changed"));
    EXPECT_TRUE(list.keyDown(CReportCtrl::kEscape));
    // Escape throws away "changed" and ends the edit, where Tab would have stored it.
    EXPECT_EQ(list.itemText(0, 0).stringAnsi(), "row");
    EXPECT_FALSE(list.isEditing());

    // The parent refuses column 1: no edit starts there.
    refuseColumn = 1;
    EXPECT_FALSE(list.beginEdit(1, 1));
    EXPECT_FALSE(list.isEditing());
    // The same row accepts an edit in column 0, so the refusal applies to the column and not to
    // the row.
    EXPECT_TRUE(list.beginEdit(1, 0));
}

TEST_F(ReportList, CheckModesLimitWhatAClickChanges)
{
    // Adds the check boxes to the style bits already set instead of replacing them.
    list.setExtendedStyle(list.getExtendedStyle() | CReportCtrl::kCheckBoxes);
    fill({L"a", L"b", L"c"});
    list.setCheckboxMode(2);  // at most one checked
    list.click(0, 0, CReportCtrl::kLeftDown, true);
    // The second click has to do two things: check row 2 and take the check away from row 0.
    list.click(2, 0, CReportCtrl::kLeftDown, true);
    EXPECT_FALSE(list.getCheck(0));
    EXPECT_TRUE(list.getCheck(2));
    EXPECT_EQ(list.countItems(ReportItemState::kChecked), 1);
    list.setCheckboxMode(3);  // read-only
    // Changing the mode keeps the check on row 2, and this click may neither add one to row 1 nor
    // clear the other.
    list.click(1, 0, CReportCtrl::kLeftDown, true);
    EXPECT_FALSE(list.getCheck(1));
    EXPECT_TRUE(list.getCheck(2));
}

TEST_F(ReportList, ColumnHeadersAndNumbersFromText)
{
    // Semicolons separate columns and commas the parts: text, width, format. The empty column
    // between ";;" is dropped, and the new headers replace the two from SetUp, so the count is 2
    // and not 3 or 4.
    EXPECT_TRUE(list.setColumnHeaders(String(L"Name,,2;;Size,80,1")));
    ASSERT_EQ(list.columnCount(), 2);
    EXPECT_EQ(list.getHeaderText(0).stringAnsi(), "Name");
    // The empty part is dropped before the parts are counted: "2" is the width.
    EXPECT_EQ(list.control()->columns[0].width, 2);
    // "Name" has no third part left, so it gets the left format by default; the 1 after "Size,80"
    // means centred.
    EXPECT_EQ(list.columnFormat(0), CReportCtrl::kLeft);
    EXPECT_EQ(list.columnFormat(1), CReportCtrl::kCentre);
    list.insertItem(-1, {String(L""), String(L"")});
    // The type of the literal picks the overload: 3 is written as an integer, 3.0 as a decimal
    // number with the given count of places.
    list.setItemText(0, 0, 3);
    list.setItemText(0, 1, 3.0, 2);
    EXPECT_EQ(list.itemText(0, 0).stringAnsi(), "3");
    EXPECT_EQ(list.itemText(0, 1).stringAnsi(), "3.00");
    // With -1 places the number is written without padding zeros.
    list.setItemText(0, 1, 2.5, -1);
    EXPECT_EQ(list.itemText(0, 1).stringAnsi(), "2.5");
}

} // namespace
