// Virtual scans along a sequence's scan path: the dialog's defaults and its
// slider, the names the command gives (past a name that is taken), where the
// scans stand and what they see, and the first failing scan ending the run.
#include "tests/support/PluginFixture.h"

#include "src/DataStructures/Frame.h"
#include "src/DataStructures/Sequence.h"
#include "src/Views/DlgVirtualScansCreation.h"
#include "src/Views/ViewResources.h"
#include "src/Views/VirtualScanCommands.h"

#include "TamLib/ExceptionBase.h"
#include "TamLib/Line.h"
#include "TamLib/MainThreadIdContainer.h"
#include "TamLib/Models.h"
#include "TamLib/ScanPoints.h"
#include "TamLib/TreeObjects.h"
#include "TamLib/SyncMessageBox.h"
#include "VekLib2/VirtualScanBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace Tam = Tamv6m2p4i30t0;
using ViewResources::IDC_VSCANS_COUNT;
using ViewResources::IDC_VSCANS_NUMCOLS;
using ViewResources::IDC_VSCANS_NUMROWS;
using ViewResources::IDC_VSCANS_POINTS_FROM;
using ViewResources::IDC_VSCANS_SLIDER_RESOLUTION;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

// The scan path runs along x = 0, so this is also each scan's distance to the wall, and the x
// expected of a point in a scan's own frame.
constexpr double kWallX = 2.0;  // the source points: a wall x = 2, 4 m by 2 m

// Gives each test a sequence named Hall under the shared root, with one frame that holds the wall.
// A test calls answer() to script the dialog, then run() to execute the command, and reads the
// outcome from scanNames(), messages and the root's exceptions. There is no scan path until the
// test calls addScanPath().
class VirtualScans : public ::testing::Test {
protected:
    void SetUp() override
    {
        Tam::MainThreadIdContainer::setMainThreadID(std::this_thread::get_id());
        // Answers each message box with Ok and keeps its text, so a test can check what was shown.
        // The lambda holds this, so TearDown has to replace it before the fixture dies.
        Tam::setMessageBoxPresenter([this](const String& text, unsigned, bool) {
            messages.push_back(text);
            return Tam::MessageBoxAnswer::Ok;
        });
        sequence = SmartPtr<Tam::Sequence>(new Tam::Sequence());
        sequence->init();
        // The expected scan names build on this one: Hall.1, Hall.3 and so on.
        sequence->setName(String(L"Hall"));
        // The sequence's frame is the root's.
        sequence->setTrafoOut(Vek_1_1::Mat4d<double>::identity());
        std::vector<Tam::ScanPoint> wall;
        // 201 by 101 points, 2 cm apart: y runs from -2 to 2 and z from -1 to 1.
        for (int i = 0; i <= 200; ++i)
            for (int j = 0; j <= 100; ++j) {
                Tam::ScanPoint p;
                p.x = static_cast<float>(kWallX), p.y = static_cast<float>(-2.0 + i * 0.02),
                p.z = static_cast<float>(-1.0 + j * 0.02);
                wall.push_back(p);
            }
        frame = SmartPtr<Tam::Frame>(new Tam::Frame());
        frame->init();
        frame->setScanDataInterf(SmartPtr<Tam::ScanDataInterf>(new Tam::ScanDataInterf(wall)));
        sequence->add(frame);
        root().addChild(SmartPtr<Tam::Object>(sequence.get()), Tam::ChildFlag::Quiet);
    }
    void TearDown() override
    {
        // The scripts capture test locals or the fixture by reference or pointer, so none may stay
        // registered after the test.
        Tam::DlgBase::scriptModal(DlgVirtualScansCreation::Class()->name(), {});
        Tam::setMessageBoxPresenter({});
        root().rmChild(sequence.get(), Tam::ChildFlag::Quiet);
        // The root outlives the test. A folder left here would put old scans into the next test's
        // scanNames() and occupy their names.
        if (Tam::Object* folder = virtualScans()) root().rmChild(folder, Tam::ChildFlag::Quiet);
        for (Tam::Object* o : added) root().rmChild(o, Tam::ChildFlag::Quiet);
    }
    static Tam::RootObject& root() { return *Tam::Models::instance().theRoot(-1); }
    // Null as long as no scan has been stored, so callers that may run before that have to check.
    static Tam::Object* virtualScans() { return root().findChild(String(L"VirtualScans")); }

    // The scan path: from (0, -1, 0) to (0, 1, 0) in the sequence's frame.
    void addScanPath()
    {
        SmartPtr<Tam::Line> path(new Tam::Line());
        path->init();
        path->setName(String(L"ScanPath"));
        std::vector<Vek_1_1::Mat4d<double>> poses(2, Vek_1_1::Mat4d<double>::identity());
        // Element (1, 3) is the y translation; the rotations stay identity. Three scans on this
        // path are expected at y = -1, 0 and 1, the middle one between the two stored poses.
        poses[0](1, 3) = -1.0, poses[1](1, 3) = 1.0;
        path->trafosAttr()->setValue(poses);
        sequence->addChild(SmartPtr<Tam::Object>(path.get()), Tam::ChildFlag::Quiet);
    }
    // The dialog answers OK with `count` scans, the slider at `position`, points of `source`.
    void answer(unsigned count, int position, int source, bool interpolate = true)
    {
        // Captures by copy, because the script runs when the command opens the dialog, after
        // answer() has returned and its parameters are gone.
        Tam::DlgBase::scriptModal(DlgVirtualScansCreation::Class()->name(), [=](Tam::DlgBase& dialog) {
            dialog.type(IDC_VSCANS_COUNT, String::format(L"%u", count));
            dialog.scroll(IDC_VSCANS_SLIDER_RESOLUTION, 4, position);
            dialog.select(IDC_VSCANS_POINTS_FROM, source);
            // The box starts checked, as the defaults test verifies, so one click clears it.
            if (!interpolate) dialog.click(ViewResources::IDC_VSCANS_INTERPOLATE);
            dialog.click(Tam::DialogId::Ok);
            return Tam::DialogId::Ok;
        });
    }
    std::vector<String> scanNames() const
    {
        std::vector<String> names;
        // A missing folder and an empty one both give an empty list. Names come in the folder's
        // child order, which the tests compare as well.
        if (Tam::Object* folder = virtualScans())
            for (const SmartPtr<Tam::Object>& child : folder->children()) names.push_back(child->getName());
        return names;
    }
    int run()
    {
        // Uses a fresh command and context for each call, with the sequence as the selected
        // object. The dialog's answer must be scripted beforehand.
        KyrCmdCreateVirtualScans command;
        Tam::StateContext context;
        context.target = sequence.get();
        return command.execute(context);
    }

    // Declared first, so it is constructed before the other members and destroyed after them: the
    // sequence and frame are released while the plug-in run still exists.
    PluginTest::PluginRun plugin;
    SmartPtr<Tam::Sequence> sequence;
    // Kept so that a test can exchange the frame's points after SetUp.
    SmartPtr<Tam::Frame> frame;
    std::vector<String> messages;
    // Raw pointers to objects a test itself put under the root. They must still be there at
    // TearDown, which removes them.
    std::vector<Tam::Object*> added;
};

TEST_F(VirtualScans, TheDialogOpensWithItsDefaultsAndTheSliderSetsTheSize)
{
    const auto& sizes = Tam::VirtualScanBuilder::suitableResolutions;
    // The comparison is strict: two neighbouring sizes with the same number of cells fail too.
    for (std::size_t i = 1; i < sizes.size(); ++i)
        EXPECT_GT(sizes[i].first * sizes[i].second, sizes[i - 1].first * sizes[i - 1].second) << "low to high";

    const SmartPtr<DlgVirtualScansCreation> dialog(new DlgVirtualScansCreation());
    dialog->setObject(SmartPtr<Tam::Object>(sequence.get()));
    Tam::DialogWindow* window = nullptr;
    Tam::DlgBase::scriptModal(DlgVirtualScansCreation::Class()->name(), [&](Tam::DlgBase& open) {
        window = open.window();
        EXPECT_EQ(window->caption(), String(L"Create Virtual Scans"));
        EXPECT_EQ(window->text(ViewResources::IDC_VSCANS_BASE_NAME), sequence->getDisplayName());
        EXPECT_EQ(window->text(IDC_VSCANS_COUNT), String(L"2"));
        const Tam::Control* slider = window->control(IDC_VSCANS_SLIDER_RESOLUTION);
        // The position is an index into the suitable resolutions: the range 0 to 3 covers four
        // sizes and the dialog opens on sizes[2].
        EXPECT_EQ(std::tuple(slider->rangeMin, slider->rangeMax, slider->position), std::tuple(0, 3, 2));
        EXPECT_EQ(window->text(IDC_VSCANS_NUMCOLS), String::format(L"%u", sizes[2].first));
        EXPECT_EQ(window->text(IDC_VSCANS_NUMROWS), String::format(L"%u", sizes[2].second));
        const Tam::Control* source = window->control(IDC_VSCANS_POINTS_FROM);
        EXPECT_EQ(source->items, (std::vector<String>{String(L"Scan ") + sequence->getDisplayName(),
                                                      String(L"All Scans in Project")}));
        // Entry 1 is all scans in the project; entry 0 is the sequence alone.
        EXPECT_EQ(source->selection, 1);
        EXPECT_EQ(window->control(ViewResources::IDC_VSCANS_INTERPOLATE)->check, 1);
        EXPECT_FALSE(window->control(ViewResources::IDC_VSCANS_COUNT_INFO)->toolTip.isEmpty());

        // The column and row fields must follow the slider at once, while the dialog is still
        // open.
        open.scroll(IDC_VSCANS_SLIDER_RESOLUTION, 4, 0);
        EXPECT_EQ(window->text(IDC_VSCANS_NUMCOLS), String::format(L"%u", sizes[0].first));
        EXPECT_EQ(window->text(IDC_VSCANS_NUMROWS), String::format(L"%u", sizes[0].second));
        open.click(Tam::DialogId::Ok);
        return Tam::DialogId::Ok;
    });
    ASSERT_EQ(dialog->DoModal(), Tam::DialogId::Ok);
    // These values are read after the dialog has closed, so it must have stored them on OK. The
    // resolution is the scrolled one, not the default.
    EXPECT_EQ(dialog->numScans(), 2u);
    EXPECT_EQ(dialog->basename(), sequence->getDisplayName());
    EXPECT_EQ(dialog->pointSource(), 1);
    EXPECT_EQ(dialog->resolution(), sizes[0]);
    EXPECT_TRUE(dialog->interpolate());

    // Without a source object: an empty base name and "Scan " alone.
    const SmartPtr<DlgVirtualScansCreation> bare(new DlgVirtualScansCreation());
    // Replaces the script above, whose expectations need a source object.
    Tam::DlgBase::scriptModal(DlgVirtualScansCreation::Class()->name(), [&](Tam::DlgBase& open) {
        EXPECT_EQ(open.window()->text(ViewResources::IDC_VSCANS_BASE_NAME), String(L""));
        EXPECT_EQ(open.window()->control(IDC_VSCANS_POINTS_FROM)->items.at(0), String(L"Scan "));
        return Tam::DialogId::Cancel;
    });
    EXPECT_EQ(bare->DoModal(), Tam::DialogId::Cancel);
}

TEST_F(VirtualScans, ScansStandOnThePathTakeFreeNamesAndSeeTheSourcePoints)
{
    addScanPath();
    SmartPtr<Tam::PtSetObject> taken(new Tam::PtSetObject());
    taken->init();
    // This object lies directly under the root, not in the VirtualScans folder, yet its name
    // counts as taken. The numbering skips 2 and still yields three scans: 1, 3 and 4.
    taken->setName(String(L"Hall.2"));
    root().addChild(SmartPtr<Tam::Object>(taken.get()), Tam::ChildFlag::Quiet);
    added.push_back(taken.get());

    // Three scans at the lowest resolution from the sequence's own points, with interpolation
    // switched off.
    answer(3, 0, 0, false);
    EXPECT_EQ(run(), Tam::CommandResult::Done);
    EXPECT_EQ(scanNames(), (std::vector<String>{String(L"Hall.1"), String(L"Hall.3"), String(L"Hall.4")}));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].view().find(L"'VirtualScans' folder"), std::wstring_view::npos);

    // Each scan stands at its path position and sees the wall, 2 m in front, in its own frame.
    const double pathY[] = {-1.0, 0.0, 1.0};
    const auto size = Tam::VirtualScanBuilder::suitableResolutions[0];
    std::size_t i = 0;
    // Relies on the children being in path order, since i pairs each scan with its expected y.
    for (const SmartPtr<Tam::Object>& child : virtualScans()->children()) {
        auto* scan = dynamic_cast<Tam::PtSetObject*>(child.get());
        ASSERT_NE(scan, nullptr);
        const Vek_1_1::Mat4d<double> pose = scan->getTrafoOut();
        EXPECT_NEAR(pose(0, 3), 0.0, 1e-9);
        EXPECT_NEAR(pose(1, 3), pathY[i], 1e-9) << i;
        // The points have to be loaded before the data can be read; 0 is the success code.
        ASSERT_EQ(scan->loadData(-1), 0);
        const SmartPtr<Tam::ScanDataInterf> data = scan->getScanDataInterf();
        EXPECT_EQ(std::pair(unsigned(data->cols()), unsigned(data->rows())), size) << "one cell per column and row";
        std::vector<Tam::ScanPoint> points;
        for (int r = 0; r < data->rows(); ++r)
            for (int c = 0; c < data->cols(); ++c) {
                Tam::ScanPoint p;
                if (data->readPoint(c, r, p)) points.push_back(p);
            }
        std::size_t seen = 0;
        for (const Tam::ScanPoint& p : points) {
            // A cell that no wall point fell into may read as the exact origin. It is no wall
            // point and would fail the distance check.
            if (p.x == 0.0f && p.y == 0.0f && p.z == 0.0f) continue;
            ++seen;
            EXPECT_NEAR(p.x, kWallX, 1e-5) << "a wall point, in the scan's frame";
            // Adding the scan's y takes the point back to the root's frame. From the scan at y =
            // -1, the wall's end at y = 2 appears at p.y = 3, and 3 - 1 = 2 is just within the
            // limit.
            EXPECT_LE(std::abs(p.y + pathY[i]), 2.0 + 1e-5) << "on the wall, in the root";
        }
        // Without this count, a scan with nothing but empty cells would pass the loop unchecked.
        EXPECT_GT(seen, 10u) << "the wall fills the cells that face it";
        ++i;
    }
}

TEST_F(VirtualScans, SilentEndsAndTheFirstFailureEndsTheRun)
{
    // No scan path: nothing, no message.
    answer(2, 2, 0);
    // The command returns Done here, on cancel and after a failed scan alike, so the names,
    // messages and exceptions have to tell these cases apart.
    EXPECT_EQ(run(), Tam::CommandResult::Done);
    EXPECT_TRUE(scanNames().empty());
    EXPECT_TRUE(messages.empty());

    // Cancel: nothing either.
    addScanPath();
    // The path exists by now, so the cancelled dialog is what keeps the folder empty.
    Tam::DlgBase::scriptModal(DlgVirtualScansCreation::Class()->name(),
                              [](Tam::DlgBase&) { return Tam::DialogId::Cancel; });
    EXPECT_EQ(run(), Tam::CommandResult::Done);
    EXPECT_TRUE(scanNames().empty());

    // A sequence without points: the first scan fails with its code, no other is tried, no success box.
    frame->setScanDataInterf(SmartPtr<Tam::ScanDataInterf>(new Tam::ScanDataInterf(std::vector<Tam::ScanPoint>{})));
    Tam::Models::clearLog();
    answer(3, 2, 0);
    // The root may already hold exceptions, so the check is on the increase: three requested scans
    // must add exactly one.
    const std::size_t reported = root().exceptions().size();
    EXPECT_EQ(run(), Tam::CommandResult::Done);
    EXPECT_TRUE(scanNames().empty());
    const auto exceptions = root().exceptions();
    ASSERT_EQ(exceptions.size(), reported + 1) << "reported once";
    EXPECT_EQ(exceptions.back()->code(), Tam::VirtualScanBuilder::NoSourcePoints);
    // Other boxes are allowed here; just the success text must not appear.
    for (const String& m : messages)
        EXPECT_EQ(m.view().find(L"Successfully"), std::wstring_view::npos) << m.stringAnsi();

    // Another selection is disabled.
    KyrCmdCreateVirtualScans command;
    Tam::StateContext elsewhere;
    // The root is not a sequence, so the command must not be offered for it.
    elsewhere.target = &root();
    EXPECT_FALSE(command.state(elsewhere).enabled());
}

} // namespace
