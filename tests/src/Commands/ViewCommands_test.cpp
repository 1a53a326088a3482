// The 3-D view buttons over an active 3-D view: the point-size cycle, the
// navigation switch and the host's 3-D view command they forward to.
#include "tests/support/ScratchFolder.h"

#include "src/Commands/ViewCommands.h"
#include "src/DataStructures/ViewSettings.h"

#include "Tam3d/Base3dViewer.h"
#include "TamLib/AppInterface.h"
#include "TamLib/Command.h"
#include "TamLib/MainThreadIdContainer.h"
#include "TamLib/Models.h"
#include "TamLib/ScanDataRepository.h"
#include "TamLib/TreeObjects.h"

#include <gtest/gtest.h>

#include <thread>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

// Gives each test an application interface and an active 3-D view over an empty container. The
// commands find the view through the process-wide active viewer, so TearDown has to undo what
// SetUp and the tests register globally.
class ViewButtons : public ::testing::Test {
protected:
    void SetUp() override
    {
        Tam::MainThreadIdContainer::setMainThreadID(std::this_thread::get_id());
        Tam::Base3dViewer::installHostViews();
        app = SmartPtr<Tam::AppInterface>(new Tam::AppInterface());
        app->init();
        Tam::Models::instance().setAppInterface(app);
        shown = SmartPtr<Tam::Object>(new Tam::Container());
        shown->init();
        // The host's own view commands act on its active view.
        view = SmartPtr<Tam::Base3dViewer>(new Tam::Base3dViewer(shown, nullptr, 5));
        // Only a plain pointer is passed here; the member view keeps the viewer alive for the
        // whole test.
        Tam::BaseViewer::makeActiveViewer(view.get());
    }
    void TearDown() override
    {
        // Cleared while the member still holds the viewer, since the fixture's members are
        // destroyed only after TearDown.
        Tam::BaseViewer::makeActiveViewer(nullptr);
        // Set by the test that needs a project; reset here so that the next test starts without a
        // project folder.
        Tam::Models::instance().context(-1)->setScanRepository(nullptr);
        Tam::Models::instance().setAppInterface(nullptr);
    }

    SmartPtr<Tam::AppInterface> app;
    SmartPtr<Tam::Object> shown;
    SmartPtr<Tam::Base3dViewer> view;
    // Names no target, just like the context in withoutView; the two differ only in whether a
    // viewer is active.
    Tam::StateContext inView;
};

// The command's state and result while no view is active (it does nothing then).
template <class C>
std::pair<bool, int> withoutView(C& command)
{
    // Remembered and put back at the end, so the caller can go on testing with its view.
    Tam::BaseViewer* active = Tam::BaseViewer::getActiveViewer(nullptr, Tam::ViewerType::Any, 0);
    Tam::BaseViewer::makeActiveViewer(nullptr);
    Tam::StateContext none;
    // A braced list is evaluated from left to right, so the state is read before the command runs.
    const std::pair<bool, int> answer{command.state(none).enabled(), command.execute(none)};
    Tam::BaseViewer::makeActiveViewer(active);
    return answer;
}

TEST_F(ViewButtons, PointSizeCyclesPixelsOneTwoFourMillimetres)
{
    KyrCmdPointSize command;
    EXPECT_EQ(withoutView(command), std::pair(false, int(Tam::CommandResult::Done)));
    EXPECT_TRUE(command.state(inView).enabled());
    EXPECT_EQ(RenderTools::getScanPointSettings(inView), 0);
    // Five presses from 0 pass through the whole cycle, wrap from 4 to 0 and begin again at 1.
    for (int expected : {1, 2, 4, 0, 1}) {
        EXPECT_EQ(command.execute(inView), Tam::CommandResult::Done);
        EXPECT_EQ(RenderTools::getScanPointSettings(inView), expected);
    }
    // Sizes off the cycle go back to pixels.
    for (const auto& [from, to] : {std::pair{3, 0}, {1000, 0}, {4, 0}, {2, 4}})
        EXPECT_EQ(KyrCmdPointSize::nextLevel(from), to) << from;
}

TEST_F(ViewButtons, NavigationSwitchesBetweenExamineAndFly)
{
    KyrCmdToggleNaviagtion command;
    EXPECT_EQ(withoutView(command), std::pair(false, int(Tam::CommandResult::Done)));
    EXPECT_TRUE(command.state(inView).enabled());
    // The first press has to leave examine navigation and the second has to return to it.
    for (int expected : {Tam::Base3dViewer::kFlyNavigation, Tam::Base3dViewer::kExamineNavigation}) {
        EXPECT_EQ(command.execute(inView), Tam::CommandResult::Done);
        EXPECT_EQ(view->navigationHandler(), expected);
    }
}

TEST_F(ViewButtons, CreateViewFollowsTheHostsCommandAndNeedsAProject)
{
    KyrCmd3DView command;
    // The host lacks the command: its answer 1, and running it does nothing.
    EXPECT_EQ(command.state(inView).accessibility, CommandState::HostAnswer);
    EXPECT_EQ(command.execute(inView), Tam::CommandResult::Done);

    // Constructing the command is enough for the button to find it by its token. The result 9
    // shows below that the host's own answer is passed on.
    struct HostView : Tam::Command {
        HostView() : Command(String(L"Quarn:View3d"), nullptr) {}
        int execute(Tam::StateContext&) override { return ++runs, 9; }
        int runs = 0;
    } host;
    EXPECT_EQ(command.state(inView).accessibility, CommandState::Disabled);  // no project folder
    const scratch_test::ScratchFolder temp("kyr-create-3d-view");
    // Added after the host's command, so the change from Disabled to Enabled comes from the
    // project folder alone.
    Tam::Models::instance().context(-1)->setScanRepository(std::make_unique<Tam::ScanDataRepository>(temp.path()));
    EXPECT_EQ(command.state(inView), (CommandState{CommandState::Enabled, 0}));
    EXPECT_EQ(command.execute(inView), 9);
    // Neither the state queries nor the execute before this command existed may count as a run.
    EXPECT_EQ(host.runs, 1);
}

} // namespace
