// The options dialog through its command: the tabs with and without the
// developer page, page switching, closing (which saves the options to the
// registry and keeps the dialog for the next showing) and a recording's
// close. And the developer page: the listed rows, editing values (refused
// texts keep the value), creating options of an inferred type, the sort and
// the extra rows kept across a refill, and the cells that take no edit.
#include "tests/support/PluginFixture.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"
#include "src/Commands/KyrOptionsSequenceDlg.h"
#include "src/Views/KyrOptionsAllDlg.h"
#include "src/Views/KyrOptionsDlg.h"
#include "src/Views/OptionsCommands.h"

#include "TamBase/RegKeys.h"
#include "TamLib/Attr.h"
#include "TamLib/SyncMessageBox.h"
#include "TamLib/UIDispatcher.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

class OptionsDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        PluginTest::isolateSettings(::testing::UnitTest::GetInstance()->current_test_info()->name());
        run = std::make_unique<PluginTest::PluginRun>();
        options = PluginServices::opts();
        ASSERT_TRUE(options);
        Tam::setMessageBoxPresenter([this](const String& text, unsigned, bool) {
            boxes.push_back(text.stringAnsi());
            return Tam::MessageBoxAnswer::Ok;
        });
    }
    void TearDown() override { Tam::setMessageBoxPresenter({}); }
    void developer(bool on) { setOptionByName<bool>(*options, String(L"ShowDeveloperOptions"), on); }
    static std::vector<std::string> tabs(const KyrOptionsDlg& dialog)
    {
        std::vector<std::string> out;
        for (const String& t : dialog.window()->control(KyrOptionsDlg::IDC_OPTIONS)->items) out.push_back(t.stringAnsi());
        return out;
    }
    static std::vector<bool> visiblePages(const KyrOptionsDlg& dialog)
    {
        std::vector<bool> out;
        for (int i = 0; i < dialog.pageCount(); ++i) out.push_back(dialog.page(i)->window()->visible());
        return out;
    }

    std::unique_ptr<PluginTest::PluginRun> run;
    SmartPtr<Options> options;
    std::vector<std::string> boxes;
};

TEST_F(OptionsDialog, TheCommandShowsThreeTabsAndClosingSavesTheOptions)
{
    KyrCmdOptions command;
    Tam::StateContext context;
    EXPECT_EQ(command.dialog(), nullptr);
    command.execute(context);
    KyrOptionsDlg* dialog = command.dialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->window());
    EXPECT_EQ(dialog->window()->caption().stringAnsi(), "Options");
    EXPECT_TRUE(dialog->window()->visible());
    EXPECT_EQ(tabs(*dialog), (std::vector<std::string>{"Default Scan Options", "Capture", "Process"}));
    EXPECT_EQ(visiblePages(*dialog), (std::vector<bool>{true, false, false}));

    // A change on the first page, then another tab.
    auto& sequence = dynamic_cast<KyrOptionsSequenceDlg&>(*dialog->page(0));
    sequence.click(KyrOptionsSequenceDlg::IDC_BUTTON_UP);
    EXPECT_DOUBLE_EQ(options->filterMaxDistance(), 4.9);
    dialog->select(KyrOptionsDlg::IDC_OPTIONS, 2);
    EXPECT_EQ(visiblePages(*dialog), (std::vector<bool>{false, false, true}));
    dialog->select(KyrOptionsDlg::IDC_OPTIONS, 7);  // no such tab: the pages stay
    EXPECT_EQ(visiblePages(*dialog), (std::vector<bool>{false, false, true}));
    dialog->select(KyrOptionsDlg::IDC_OPTIONS, 1);

    const Tam::RegKeys registry(String(Options::kRegistryKey));
    EXPECT_NE(registry.getValue(String(L"filterMaxDistance")).value_or(String(L"")).stringAnsi().rfind("4.9", 0), 0u);
    dialog->OnClose();
    EXPECT_FALSE(dialog->window()->visible());
    const std::string saved = registry.getValue(String(L"filterMaxDistance")).value_or(String(L"")).stringAnsi();
    EXPECT_EQ(saved.rfind("4.9", 0), 0u) << saved;

    // The same dialog comes back with the tab last selected.
    command.execute(context);
    EXPECT_EQ(command.dialog(), dialog);
    EXPECT_TRUE(dialog->window()->visible());
    EXPECT_EQ(visiblePages(*dialog), (std::vector<bool>{false, true, false}));
    // A recording that starts closes it as the close box does.
    closeOptionsDialog();
    EXPECT_FALSE(dialog->window()->visible());
}

TEST_F(OptionsDialog, TheDeveloperTabIsFixedWhenTheDialogIsMade)
{
    developer(true);
    const SmartPtr<KyrOptionsDlg> dialog(new KyrOptionsDlg());
    ASSERT_TRUE(dialog->showWindow(5));
    EXPECT_EQ(tabs(*dialog), (std::vector<std::string>{"Default Scan Options", "Capture", "Process", "Developer"}));
    developer(false);
    dialog->OnClose();
    dialog->showWindow(5);
    EXPECT_EQ(dialog->pageCount(), 4);
    dialog->destroy();
    EXPECT_FALSE(dialog->isOpen());
    // "KyrCmd:OptionsContext" is a placeholder, always disabled.
    Tam::StateContext context;
    KyrCmdOptionsContext placeholder;
    EXPECT_EQ(placeholder.state(context).accessibility, CommandState::Disabled);
}

class AllOptions : public OptionsDialog {
protected:
    void SetUp() override
    {
        OptionsDialog::SetUp();
        developer(true);
        ASSERT_TRUE(page.create());
        page.showWindow(true);
    }
    CReportCtrl& list() { return page.list(); }
    int rowOf(const char* name)
    {
        for (int r = 0; r < list().countItems(); ++r)
            if (list().itemText(r, 0).stringAnsi() == name) return r;
        return -1;
    }
    std::string cell(const char* name, int column) { return list().itemText(rowOf(name), column).stringAnsi(); }
    // The user's edit of a cell: click the row (a click on the selected row edits the cell), type, Enter.
    bool edit(int row, int column, const wchar_t* text)
    {
        list().click(row, column);
        if (!list().isEditing()) list().click(row, column);
        if (!list().isEditing()) return false;
        list().setEditText(String(text));
        list().keyDown(CReportCtrl::kEnter);
        return true;
    }
    bool editValue(const char* name, const wchar_t* text) { return edit(rowOf(name), 1, text); }
    // A new option through the two extra rows: its name, then its value.
    void add(const wchar_t* name, const wchar_t* value)
    {
        const int last = list().countItems() - 1;
        ASSERT_TRUE(edit(last, 0, name));
        ASSERT_TRUE(edit(last, 1, value));
    }
    template <class T>
    const Tam::Attr<T>* attr(const wchar_t* name) const
    {
        return dynamic_cast<const Tam::Attr<T>*>(options->findAttribute(String(name)));
    }

    KyrOptionsAllDlg page;
};

TEST_F(AllOptions, OptionsAreListedWithTwoExtraRowsLast)
{
    const int rows = list().countItems();
    ASSERT_GT(rows, 10);
    EXPECT_EQ(cell("filterMaxDistance", 1), "5.000000");
    EXPECT_EQ(cell("filterMaxDistance", 2), "double");
    EXPECT_EQ(cell("processReplay", 1), "true");
    EXPECT_EQ(cell("scanColor", 1), "1040");
    EXPECT_EQ(cell("scanColor", 2), "int");
    EXPECT_EQ(cell("ShowDeveloperOptions", 2), "bool");
    EXPECT_EQ(list().itemText(rows - 2, 0).stringAnsi(), "New Option");
    EXPECT_EQ(list().itemText(rows - 1, 0).stringAnsi(), "");
    // Options that start programs or automate the host are not listed.
    for (const char* hidden : {"DevconProg", "DevconParams"}) EXPECT_EQ(rowOf(hidden), -1) << hidden;
    const int w = list().clientWidth() - Tam::kVerticalScrollBarWidth;
    EXPECT_EQ(list().control()->columns[0].width, 2 * w / 5);
    EXPECT_EQ(list().control()->columns[2].width, w / 5);
}

TEST_F(AllOptions, ValuesOfExistingOptionsMustBeOfTheirType)
{
    struct Case {
        const char* option;
        const wchar_t* typed;
        const char* shown;  // the value cell after the refill
        bool refused;
    } cases[] = {
        {"loopMarkerDetection", L"Yes", "true", false},
        {"loopMarkerDetection", L"0", "false", false},
        {"loopMarkerDetection", L"1", "true", false},
        {"loopMarkerDetection", L"maybe", "true", true},
        {"scanColor", L"83000", "83000", false},
        {"scanColor", L"12ab", "83000", true},
        {"scanColor", L"99999999999", "83000", true},
        {"filterMaxDistance", L"7.25", "7.250000", false},
        {"filterMaxDistance", L"2.5mm", "7.250000", true},
        {"projectsBaseName", L"  Hall  ", "Hall", false},
    };
    for (const Case& c : cases) {
        boxes.clear();
        ASSERT_TRUE(editValue(c.option, c.typed)) << c.option;
        EXPECT_EQ(cell(c.option, 1), c.shown) << c.option << " " << String(c.typed).stringAnsi();
        EXPECT_EQ(boxes.size(), c.refused ? 1u : 0u) << c.option << " " << String(c.typed).stringAnsi();
    }
    EXPECT_TRUE(options->loopMarkerDetection());
    EXPECT_EQ(options->scanColor(), 83000);
}

TEST_F(AllOptions, NewOptionsTakeTheTypeTheirValueSuggests)
{
    add(L"halfWidth", L"0.5");
    ASSERT_NE(attr<double>(L"halfWidth"), nullptr);
    EXPECT_EQ(cell("halfWidth", 1), "0.500000");
    EXPECT_EQ(cell("halfWidth", 2), "double");
    add(L"bigCount", L"1e5");
    ASSERT_NE(attr<int>(L"bigCount"), nullptr);
    EXPECT_EQ(attr<int>(L"bigCount")->value(), 100000);
    add(L"gain", L"5e-1");
    ASSERT_NE(attr<double>(L"gain"), nullptr);
    EXPECT_DOUBLE_EQ(attr<double>(L"gain")->value(), 0.5);
    add(L"lamp", L"OFF");
    ASSERT_NE(attr<bool>(L"lamp"), nullptr);
    EXPECT_FALSE(attr<bool>(L"lamp")->value());
    add(L"label", L"  word  ");
    ASSERT_NE(attr<String>(L"label"), nullptr);
    EXPECT_EQ(attr<String>(L"label")->value().stringAnsi(), "word");
    // A text that is not wholly a number is no number.
    add(L"length", L"2.5mm");
    ASSERT_NE(attr<String>(L"length"), nullptr);
    EXPECT_EQ(attr<String>(L"length")->value().stringAnsi(), "2.5mm");
    // Value first, then the name, works as well.
    const int last = list().countItems() - 1;
    ASSERT_TRUE(edit(last, 1, L"12ab"));
    EXPECT_EQ(options->findAttribute(String(L"12ab")), nullptr);
    ASSERT_TRUE(edit(last, 0, L"count"));
    ASSERT_NE(attr<String>(L"count"), nullptr);
    EXPECT_EQ(attr<String>(L"count")->value().stringAnsi(), "12ab");
    // Neither an automation option nor a program is made here.
    add(L"processExit", L"true");
    EXPECT_EQ(options->findAttribute(String(L"processExit")), nullptr);
    EXPECT_EQ(list().itemText(list().countItems() - 2, 0).stringAnsi(), "New Option");
}

TEST_F(AllOptions, TheSortAndTheExtraRowsSurviveAnEdit)
{
    list().headerClick(0);
    ASSERT_EQ(list().sortColumn(), 0);
    ASSERT_TRUE(editValue("scanColor", L"83000"));
    EXPECT_EQ(list().sortColumn(), 0);
    const int rows = list().countItems();
    for (int r = 1; r < rows - 2; ++r)
        EXPECT_LE(CReportCtrl::compareTexts(list().itemText(r - 1, 0), list().itemText(r, 0)), 0) << r;
    EXPECT_EQ(list().itemText(rows - 2, 0).stringAnsi(), "New Option");
    EXPECT_EQ(list().itemText(rows - 1, 0).stringAnsi(), "");

    // The type column and the name of an existing option take no edit.
    EXPECT_FALSE(edit(rowOf("scanColor"), 2, L"double"));
    EXPECT_FALSE(edit(rowOf("scanColor"), 0, L"colour"));
    EXPECT_NE(rowOf("scanColor"), -1);
}

} // namespace
