// The "Properties" dialog of the plug-in's objects: the pages per object
// class, the markers page behind the developer and manufacturing options,
// the capture page's Apply (the processing state goes back to captured only
// when a setting changed), the statistics and history pages.
#include "tests/support/PluginFixture.h"

#include "src/Base/PluginOption.h"
#include "src/Commands/KyrOptionsSequenceDlg.h"
#include "src/DataStructures/Marker.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/Videogrammetry.h"
#include "src/Plugin/KyrPlugin.h"
#include "src/Views/PropertyContainer.h"
#include "src/Views/ViewResources.h"

#include "TamLib/Models.h"

#include <gtest/gtest.h>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

// The dialog as the data model opens it: owned by the host while it is open.
SmartPtr<PropertyContainer> shown(Tam::Object* object)
{
    // Each call makes a new dialog, so set the options a test depends on before calling this.
    SmartPtr<PropertyContainer> dialog(new PropertyContainer(SmartPtr<Tam::Object>(object), nullptr));
    // A failed showing is recorded but does not stop the test: ASSERT needs a function that
    // returns void, and this one has to hand back the dialog.
    EXPECT_TRUE(dialog->showWindow(5));
    return dialog;
}

// Captions are collected by page index, so a comparison checks the order as well as the names. The
// other tests rely on that order when they fetch pages 3, 4 and 5 by number.
std::vector<String> tabs(PropertyContainer& dialog)
{
    std::vector<String> captions;
    for (int i = 0; i < dialog.sheet().getPageCount(); ++i) captions.push_back(dialog.sheet().getPage(i)->caption());
    return captions;
}

// The root is reached through a shared instance, so TearDown has to take out the sequence that
// SetUp hung under it.
class PropertyPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        sequence = SmartPtr<Tam::Sequence>(new Tam::Sequence());
        sequence->init();
        sequence->setName(String(L"Props-Scan"));
        Tam::Models::instance().theRoot()->addChild(sequence, Tam::ChildFlag::Quiet);
    }
    void TearDown() override
    {
        // Dialogs from shown() can still be open here although the test's own pointers are gone.
        // They are closed first, while the sequence they show is still in the tree.
        Tam::DlgBase::closeOpenDialogs();
        Tam::Models::instance().theRoot()->rmChild(sequence.get(), Tam::ChildFlag::Quiet);
    }
    // Writes to the plug-in's own options, where the value stays until it is set again. A loop
    // over cases therefore sets both options on every pass.
    static void option(const wchar_t* key, bool value) { setOptionByName<bool>(*KyrPlugin::opts(), String(key), value); }

    // Declared before the sequence on purpose: members are destroyed in reverse order, so the
    // sequence pointer is released while the plug-in run still exists.
    PluginTest::PluginRun plugin;
    SmartPtr<Tam::Sequence> sequence;
};

TEST_F(PropertyPages, PagesFollowTheObjectsClass)
{
    const SmartPtr<PropertyContainer> forSequence = shown(sequence.get());
    EXPECT_EQ(forSequence->title(), sequence->getDisplayName());
    EXPECT_EQ(tabs(*forSequence), (std::vector<String>{String(L"Preview"), String(L"General"), String(L"Transformation"),
                                                      String(L"Statistics"), String(L"Capture"), String(L"History")}));

    SmartPtr<Tam::Markers> markers =
        Tam::Videogrammetry::getFolder<Tam::Markers>(SmartPtr<Tam::Object>(sequence.get()), String(L"Marker"), true);
    SmartPtr<Tam::Marker> marker =
        Tam::Videogrammetry::getFolder<Tam::Marker>(SmartPtr<Tam::Object>(markers.get()), String(L"Marker_001001"), true);
    // Each row gives the two option values and the single page expected for the markers folder.
    // Either option alone is enough to change the page from General to Statistics.
    const struct {
        bool developer, manufacturing;
        const wchar_t* page;
    } gate[] = {{false, false, L"General"}, {true, false, L"Statistics"}, {false, true, L"Statistics"}};
    for (const auto& g : gate) {
        // Without resetting both, the third row would still have the developer option on from the
        // second and would not prove that the manufacturing option works by itself.
        option(L"ShowDeveloperOptions", g.developer);
        option(L"ShowManufacturingOptions", g.manufacturing);
        const SmartPtr<PropertyContainer> forMarkers = shown(markers.get());
        EXPECT_EQ(tabs(*forMarkers), std::vector<String>{String(g.page)}) << g.developer << g.manufacturing;
    }

    // The marker page shows its deviations only with one of the options on.
    for (const bool developer : {false, true}) {
        option(L"ShowDeveloperOptions", developer);
        // The gate loop ends with this option on. Left so, it would show the deviations in the
        // first pass, where they have to be hidden.
        option(L"ShowManufacturingOptions", false);
        const SmartPtr<PropertyContainer> forMarker = shown(marker.get());
        // Fatal, because the next line takes page 0 and goes straight through its window.
        ASSERT_EQ(tabs(*forMarker), std::vector<String>{String(L"Position")});
        const Tam::DialogWindow* page = forMarker->sheet().getPage(0)->window();
        EXPECT_EQ(page->control(ViewResources::IDC_MARKER_ERR3D)->visible, developer);
        EXPECT_EQ(page->text(ViewResources::IDC_MARKER_NAME), String(L"Marker_001001"));
    }

    // Any other object: no sheet.
    SmartPtr<Tam::Object> other(new Tam::Container());
    other->init();
    const SmartPtr<PropertyContainer> forOther = shown(other.get());
    // shown() has already checked that the dialog opens, so an object without pages gives an empty
    // sheet and not a failed showing.
    EXPECT_EQ(forOther->sheet().getPageCount(), 0);
}

TEST_F(PropertyPages, ApplyResetsTheProcessingStateOnlyWhenACaptureSettingChanged)
{
    // 0x3E0000 sets bits 17 to 21 and leaves bit 16 clear, so the state after a real change (bit
    // 16 alone) cannot be mistaken for the starting one.
    const std::uint32_t done = 0x3E0000 | Tam::Sequence::Started3D;
    sequence->flags(done);
    const SmartPtr<PropertyContainer> dialog = shown(sequence.get());
    // Page 4 is the Capture page in the order checked by the first test. The cast gives null if
    // that order changes, and the assertion then stops the test before the pointer is used.
    auto* capture = dynamic_cast<SequencePropsPage*>(dialog->sheet().getPage(4));
    ASSERT_NE(capture, nullptr);
    ASSERT_NE(capture->optionsDialog(), nullptr);
    // The disabled window does not stop the click further down, which goes to the frame directly
    // and still changes the setting.
    EXPECT_FALSE(capture->optionsDialog()->window()->enabled()) << "no recording file: shown, not editable";

    dialog->click(ViewResources::IDC_SET);
    // Compares the whole flag word, so an Apply without a change may not touch a single bit.
    EXPECT_EQ(sequence->flags(), done) << "nothing changed";

    const int colour = sequence->scanColor();
    // The settings are reached inside the page, where the user sees them.
    Tam::DialogFrame* owner = capture->frameOfControl(KyrOptionsSequenceDlg::ID_KYRCMD_COLORSCAN);
    // The colour control belongs to the dialog nested in the page, not to the page itself, so the
    // click has to be sent to the frame found here.
    ASSERT_EQ(owner, capture->optionsDialog());
    owner->click(KyrOptionsSequenceDlg::ID_KYRCMD_COLORSCAN);
    dialog->click(ViewResources::IDC_SET);
    EXPECT_NE(sequence->scanColor(), colour);
    // A different number alone could still be the same kind of scan. This checks that colour
    // scanning was switched over, whichever way it started.
    EXPECT_EQ(KyrOptionsSequenceDlg::colorScanOn(sequence->scanColor()), !KyrOptionsSequenceDlg::colorScanOn(colour));
    // The mask covers bits 16 to 27: 0x3E0000 before, 0x10000 now, so bits 17 to 21 were cleared
    // and bit 16 was set.
    EXPECT_EQ(sequence->flags() & 0x0FFF0000u, 0x10000u) << "captured only";
    EXPECT_EQ(sequence->flags() & Tam::Sequence::Started3D, Tam::Sequence::Started3D) << "other bits stay";
}

TEST_F(PropertyPages, StatisticsAndHistory)
{
    // The three entries cover a formatted text, a plain one and an empty one. The empty text must
    // still give a row, hence the count of 3 below.
    sequence->history(L"Record", L"%d frames", 12);
    sequence->history(L"Process", L"markers");
    sequence->history(L"Save", L"");
    const SmartPtr<PropertyContainer> dialog = shown(sequence.get());

    const Tam::DialogWindow* statistics = dialog->sheet().getPage(3)->window();
    // Nothing was recorded into this sequence, so the page has to fall back to these texts and not
    // leave the fields blank.
    EXPECT_EQ(statistics->text(ViewResources::IDC_SENSOR_NAME), String(L"unknown"));
    EXPECT_EQ(statistics->text(ViewResources::IDC_NUMBER_FRAMES), String(L"0"));
    EXPECT_EQ(statistics->text(ViewResources::IDC_NUMBER_MEASURING_POINTS), String(L"0"));

    const Tam::Control* list = dialog->sheet().getPage(5)->window()->control(ViewResources::IDC_HISTORY);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->rows.size(), 3u);
    // Column 0 holds the date, so the action is in column 1 and its formatted text in column 2.
    // Row 0 is the entry made first.
    EXPECT_EQ(list->rows[0][1], String(L"Record"));
    EXPECT_EQ(list->rows[0][2], String(L"12 frames"));
    ASSERT_EQ(list->columns.size(), 3u);
    EXPECT_EQ(list->columns[0].text, String(L"Date"));
    // The usable width is rebuilt from the columns, which may have lost a pixel or two to integer
    // division. If 304 were split into 121, 60 and 121, the sum would be 302 and 302 * 2 / 5 gives
    // 120, hence the tolerance of 1.
    const int usable = list->columns[0].width + list->columns[1].width + list->columns[2].width;
    EXPECT_NEAR(list->columns[0].width, usable * 2 / 5, 1);
    EXPECT_NEAR(list->columns[1].width, usable / 5, 1);
    EXPECT_EQ(list->ensuredVisible, 0) << "the last row, then the first, scrolled into view";
}

} // namespace
