// The pages of the options dialog on the plug-in's own options: the default
// scan options (range steps and limits, typed ranges, colour scanning, the
// developer row), the capture page (flash cycle, base name, saving location
// and its chooser) and the processing page (defaults, hidden rows, the two
// coupling rules).
#include "tests/support/PluginFixture.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"
#include "src/Commands/KyrOptionsProcessDlg.h"
#include "src/Commands/KyrOptionsRecordDlg.h"
#include "src/Commands/KyrOptionsSequenceDlg.h"

#include "TamLib/DlgFilename.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

// Every test here works on a live plug-in: a page is opened on the plug-in's own options, controls
// are clicked or typed into, and the result is read back both from the shared options object and
// from the page's controls. An option written past an open page is followed by showWindow(true),
// which fills the controls again.
class OptionsPages : public ::testing::Test {
protected:
    // The settings are isolated under the running test's name before the plug-in starts, so the
    // order of the first two steps matters. A failed ASSERT_TRUE in SetUp makes GoogleTest skip
    // the test body, so the tests can use options without checking it.
    void SetUp() override
    {
        PluginTest::isolateSettings(::testing::UnitTest::GetInstance()->current_test_info()->name());
        run = std::make_unique<PluginTest::PluginRun>();
        options = PluginServices::opts();
        ASSERT_TRUE(options);
    }
    // The file chooser is driven through static calls, so what it holds would outlive the fixture
    // and is cleared here.
    void TearDown() override { Tam::DlgFilename::clearRuns(); }
    // Changes the option alone. Which rows are visible is settled when a page is shown, so call
    // this before open() or follow it with showWindow(true).
    void developer(bool on) { setOptionByName<bool>(*options, String(L"ShowDeveloperOptions"), on); }
    template <class Page>
    std::unique_ptr<Page> open()
    {
        // Creates and shows the page, so a test starts with controls already filled from the
        // options. Options a test wants to see at the start must be set before this call.
        auto page = std::make_unique<Page>();
        // An EXPECT, because GoogleTest's fatal assertions can only be used in functions that
        // return void.
        EXPECT_TRUE(page->create());
        page->showWindow(true);
        return page;
    }
    // These three helpers look the control up by its id, and icon() and shown() use the result
    // unchecked, so the id must belong to the given page.
    static unsigned icon(const KyrOptionsPage& page, int id) { return page.window()->control(id)->iconId; }
    static bool shown(const KyrOptionsPage& page, int id) { return page.window()->control(id)->visible; }
    static std::string text(const KyrOptionsPage& page, int id) { return page.window()->text(id).stringAnsi(); }

    // Members are destroyed in reverse order, so the reference to the options is given up before
    // the plug-in run ends.
    std::unique_ptr<PluginTest::PluginRun> run;
    SmartPtr<Options> options;
};

using S = KyrOptionsSequenceDlg;

TEST_F(OptionsPages, TheRangeStepsWithinItsLimits)
{
    const auto page = open<S>();
    EXPECT_EQ(text(*page, S::IDC_EDIT_RANGE), "5.0");
    EXPECT_EQ(text(*page, S::IDC_RANGE_UNIT), "m");
    // The button with the id IDC_BUTTON_UP is captioned "Down" and lowers the range.
    EXPECT_EQ(text(*page, S::IDC_BUTTON_UP), "Down");
    // From 5.0 down to 0.1 is a way of 4.9, so 50 clicks suffice for a step of 0.1, and the click
    // left over must not pass the lower limit. The tolerance allows for the rounding that repeated
    // subtraction leaves.
    for (int i = 0; i < 50; ++i) page->click(S::IDC_BUTTON_UP);
    EXPECT_NEAR(options->filterMaxDistance(), 0.1, 1e-9);
    EXPECT_EQ(text(*page, S::IDC_EDIT_RANGE), "0.1");

    // Only 0.05 remains to the upper limit, so the step is cut short and exactly 50.0 is stored.
    // The field still showed 0.1 before this write, so the click counts from the stored option and
    // not from the text.
    options->filterMaxDistance(49.95);
    page->click(S::IDC_BUTTON_DOWN);
    EXPECT_DOUBLE_EQ(options->filterMaxDistance(), 50.0);
    EXPECT_EQ(text(*page, S::IDC_EDIT_RANGE), "50.0");
    // At the limit a further click leaves the value as it is.
    page->click(S::IDC_BUTTON_DOWN);
    EXPECT_DOUBLE_EQ(options->filterMaxDistance(), 50.0);
}

TEST_F(OptionsPages, ATypedRangeIsTakenOnlyInsideTheLimits)
{
    const auto page = open<S>();
    // Both limits belong to the range: 0.1 and 50 are stored, while 0.05 and 60 are dropped. Text
    // that is no number and an empty field also leave the old value.
    struct Case {
        const char* typed;
        double stored;  // filterMaxDistance afterwards, starting from 5.0
    } cases[] = {
        {"60", 5.0}, {"0.05", 5.0}, {"abc", 5.0}, {"", 5.0}, {"7.5", 7.5}, {"0.1", 0.1}, {"50", 50.0},
    };
    for (const Case& c : cases) {
        // Back to 5.0 each round, so that a refused entry shows as 5.0 and not as the value of the
        // case before.
        options->filterMaxDistance(5.0);
        page->type(S::IDC_EDIT_RANGE, String(c.typed));
        EXPECT_DOUBLE_EQ(options->filterMaxDistance(), c.stored) << c.typed;
    }
    // The field keeps what was typed until the next refill.
    page->type(S::IDC_EDIT_RANGE, String(L"60"));
    EXPECT_EQ(text(*page, S::IDC_EDIT_RANGE), "60");
    page->showWindow(true);
    // 50.0 is what the last case of the table stored; the refused 60 never reached the option.
    EXPECT_EQ(text(*page, S::IDC_EDIT_RANGE), "50.0");
}

TEST_F(OptionsPages, ColourScanningSwitchesBetween1040And83000)
{
    const auto page = open<S>();
    // Divided by 10000 as whole numbers, 1040 gives 0 and is shown on, while 83000 gives 8 and is
    // shown off.
    EXPECT_EQ(options->scanColor(), 1040);
    EXPECT_EQ(icon(*page, S::ID_KYRCMD_COLORSCAN), S::kIconOn);
    page->click(S::ID_KYRCMD_COLORSCAN);
    EXPECT_EQ(options->scanColor(), 83000);
    EXPECT_EQ(icon(*page, S::ID_KYRCMD_COLORSCAN), S::kIconOff);
    page->click(S::ID_KYRCMD_COLORSCAN);
    EXPECT_EQ(options->scanColor(), 1040);
    // A quotient by 10000 of 60000 is shown on as well, so a click turns it off.
    options->scanColor(600000000);
    // The option was written directly, so the icon follows only after this refill.
    page->showWindow(true);
    EXPECT_EQ(icon(*page, S::ID_KYRCMD_COLORSCAN), S::kIconOn);
    page->click(S::ID_KYRCMD_COLORSCAN);
    // Switching off stores 83000 whatever "on" value was there before, so 600000000 is not kept
    // for the next click.
    EXPECT_EQ(options->scanColor(), 83000);
}

TEST_F(OptionsPages, UseReferencesIsADeveloperRowThatSwitchesMarkersOn)
{
    auto page = open<S>();
    EXPECT_FALSE(shown(*page, S::ID_KYRCMD_INIT3D));
    page->showWindow(true);
    EXPECT_FALSE(shown(*page, S::ID_KYRCMD_INIT3D));
    page->click(S::ID_KYRCMD_INIT3D);  // hidden: takes no click
    EXPECT_EQ(options->loopInitMode(), 0);

    // The flag alone is not enough: the row appears with the refill, and from then on it takes
    // clicks.
    developer(true);
    page->showWindow(true);
    ASSERT_TRUE(shown(*page, S::ID_KYRCMD_INIT3D));
    EXPECT_FALSE(options->loopMarkerDetection());
    page->click(S::ID_KYRCMD_INIT3D);
    EXPECT_EQ(options->loopInitMode(), 1);
    EXPECT_TRUE(options->loopMarkerDetection());
    page->click(S::ID_KYRCMD_INIT3D);
    EXPECT_EQ(options->loopInitMode(), 0);
    // The coupling works one way. Switching the references on brings marker detection with it, but
    // switching them off leaves the detection on.
    EXPECT_TRUE(options->loopMarkerDetection());
}

using R = KyrOptionsRecordDlg;

TEST_F(OptionsPages, TheFlashStepsOffAutomaticOn)
{
    const auto page = open<R>();
    EXPECT_EQ(icon(*page, R::ID_KYRCMD_RECORD_FLASH), R::kIconOff);
    // Each pair is the stored mode and the icon after one more click, starting from 0, so the
    // third click closes the circle 0, 1, 2, 0.
    const std::pair<int, unsigned> steps[] = {{1, R::kIconAuto}, {2, R::kIconOn}, {0, R::kIconOff}};
    for (const auto& [mode, shownIcon] : steps) {
        page->click(R::ID_KYRCMD_RECORD_FLASH);
        EXPECT_EQ(options->trackingFlashMode(), mode);
        EXPECT_EQ(icon(*page, R::ID_KYRCMD_RECORD_FLASH), shownIcon);
    }
    // 7 lies outside the three modes of the cycle; the page still shows an icon for it, the
    // automatic one.
    options->trackingFlashMode(7);
    page->showWindow(true);
    EXPECT_EQ(icon(*page, R::ID_KYRCMD_RECORD_FLASH), R::kIconAuto);
}

TEST_F(OptionsPages, AnEmptyBaseNameStoresTheDefaultWhileTheFieldStaysEmpty)
{
    const auto page = open<R>();
    EXPECT_EQ(text(*page, R::IDC_PROJECT_BASE_NAME), "Orvandine");
    page->type(R::IDC_PROJECT_BASE_NAME, String(L"Hall 3"));
    EXPECT_EQ(options->projectsBaseName().stringAnsi(), "Hall 3");
    // The name field leaves out what a file name cannot hold.
    page->type(R::IDC_PROJECT_BASE_NAME, String(L"a/b:c"));
    EXPECT_EQ(options->projectsBaseName().stringAnsi(), "abc");
    page->type(R::IDC_PROJECT_BASE_NAME, String(L""));
    // The default goes into the option only. Storing does not refill the field, so it can differ
    // from the option until the page is shown again.
    EXPECT_EQ(options->projectsBaseName().stringAnsi(), "Orvandine");
    EXPECT_EQ(text(*page, R::IDC_PROJECT_BASE_NAME), "");
}

TEST_F(OptionsPages, TheSavingLocationShowsItsFolderOnlyWithoutTheSdCard)
{
    options->projectsLocation(String(L"/data/scans"));
    const auto page = open<R>();
    // Saving to the card is the default, which is why the folder and its chooser start hidden
    // although a location is set.
    EXPECT_TRUE(options->saveToSDCARD());
    EXPECT_EQ(icon(*page, R::ID_KYRCMD_RECORD_USESDCARD), R::kIconSdCard);
    EXPECT_FALSE(shown(*page, R::ID_KYRCMD_RECORD_PATH));
    EXPECT_FALSE(shown(*page, R::ID_KYRCMD_RECORD_CHOOSE));
    page->click(R::ID_KYRCMD_RECORD_USESDCARD);
    EXPECT_FALSE(options->saveToSDCARD());
    EXPECT_EQ(icon(*page, R::ID_KYRCMD_RECORD_USESDCARD), R::kIconFileSystem);
    EXPECT_TRUE(shown(*page, R::ID_KYRCMD_RECORD_PATH));
    EXPECT_EQ(text(*page, R::ID_KYRCMD_RECORD_PATH), "/data/scans");
    // The folder field is read-only: typing changes nothing.
    page->type(R::ID_KYRCMD_RECORD_PATH, String(L"/elsewhere"));
    EXPECT_EQ(text(*page, R::ID_KYRCMD_RECORD_PATH), "/data/scans");

    // The answers are used up in order, one for each time the chooser opens: no value stands for a
    // cancelled dialog, the second is the chosen folder.
    Tam::DlgFilename::scriptAnswers({std::nullopt, String(L"/data/other")});
    page->click(R::ID_KYRCMD_RECORD_CHOOSE);  // cancelled
    EXPECT_EQ(options->projectsLocation().stringAnsi(), "/data/scans");
    page->click(R::ID_KYRCMD_RECORD_CHOOSE);
    EXPECT_EQ(options->projectsLocation().stringAnsi(), "/data/other");
    EXPECT_EQ(text(*page, R::ID_KYRCMD_RECORD_PATH), "/data/other");
}

using P = KyrOptionsProcessDlg;

TEST_F(OptionsPages, TheProcessingPageShowsTheDefaultsWithoutDeveloperRows)
{
    const auto page = open<P>();
    const std::pair<int, const char*> rows[] = {
        {P::ID_KYRCMD_PROCESS_REPLAY, "On"},        {P::ID_KYRCMD_PROCESS_DETECTRINGMARKER, "Off"},
        {P::ID_KYRCMD_PROCESS_REGISTER, "On"},      {P::ID_KYRCMD_PROCESS_COLOR, "On"},
        {P::ID_KYRCMD_PROCESS_STRAYPOINTS, "On"},   {P::ID_KYRCMD_RECORD_HISTORY, "Off"},
    };
    for (const auto& [id, state] : rows) {
        EXPECT_TRUE(shown(*page, id)) << id;
        EXPECT_EQ(text(*page, id), state) << id;
        // The state is wrapped in a std::string because comparing two char pointers would compare
        // addresses and not the text.
        EXPECT_EQ(icon(*page, id), std::string(state) == "On" ? P::kIconOn : P::kIconOff) << id;
    }
    for (int id : {P::ID_DEVELOPER_FINALQUALITYCHECK, P::IDC_DEVELOPER_FINALQUALITYCHECK, P::ID_KYRCMD_PROCESS_CLOUD,
                   P::IDC_KYRCMD_PROCESS_CLOUD, P::IDC_KYRCMD_PROCESS_CLOUD_ICON})
        EXPECT_FALSE(shown(*page, id)) << id;
    // The quality check is shown for manufacturing too, the point cloud only for developers.
    setOptionByName<bool>(*options, String(L"ShowManufacturingOptions"), true);
    // A second page is opened after the option changed, since the first one settled its rows when
    // it was shown.
    const auto manufacturing = open<P>();
    EXPECT_TRUE(shown(*manufacturing, P::ID_DEVELOPER_FINALQUALITYCHECK));
    EXPECT_FALSE(shown(*manufacturing, P::ID_KYRCMD_PROCESS_CLOUD));
}

TEST_F(OptionsPages, ColourSmoothingAndTheQualityCheckCoupleTheirNeighbours)
{
    // Set before the page opens, because the quality check row is otherwise hidden and a hidden
    // row takes no click.
    developer(true);
    const auto page = open<P>();
    options->processColor(false);
    options->processStray(false);
    page->click(P::ID_KYRCMD_PROCESS_COLOR);
    EXPECT_TRUE(options->processColor());
    EXPECT_TRUE(options->processStray());
    // Cleared by hand, so that the next click shows that switching colour off does not switch the
    // stray point filter on again.
    options->processStray(false);
    page->click(P::ID_KYRCMD_PROCESS_COLOR);
    EXPECT_FALSE(options->processColor());
    EXPECT_FALSE(options->processStray());

    const String compact(L"processCompactProject"), fqc(L"processFQC");
    setOptionByName<bool>(*options, compact, true);
    page->click(P::ID_DEVELOPER_FINALQUALITYCHECK);
    // In these reads the last argument is the opposite of the expected value, so a fallback value
    // could not pass for the stored one.
    EXPECT_TRUE(getOptionByName<bool>(*options, fqc, false));
    EXPECT_FALSE(getOptionByName<bool>(*options, compact, true));
    // The click also renews the neighbour's row, which now shows the compact option that the
    // quality check has switched off.
    EXPECT_EQ(text(*page, P::ID_KYRCMD_RECORD_HISTORY), "Off");
    setOptionByName<bool>(*options, compact, true);
    page->click(P::ID_DEVELOPER_FINALQUALITYCHECK);
    EXPECT_FALSE(getOptionByName<bool>(*options, fqc, true));
    // Only switching the quality check on clears the compact option; switching it off leaves the
    // value just set.
    EXPECT_TRUE(getOptionByName<bool>(*options, compact, false));
    // An id the table does not hold changes nothing.
    page->toggleOption(4711);
    EXPECT_FALSE(getOptionByName<bool>(*options, fqc, true));
}

} // namespace
