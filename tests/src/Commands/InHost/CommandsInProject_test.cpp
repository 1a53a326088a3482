// The commands in a running host with a project: scan placement disables
// the commands that would change the scans under it, the selection commands
// need a sequence or point cloud selected and nothing pending, and the
// simple toolbar shows the processing image while processing runs. A
// program of its own: the process is a running host application before the
// library's objects are built, so the user-interface state exists.
#include "tests/support/HeldWorker.h"
#include "tests/support/PluginFixture.h"
#include "tests/support/SelectedInTree.h"

#include "src/Base/PluginServices.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/SequenceScan.h"
#include "src/Devices/UIState.h"

#include "TamLib/EasyRegistration.h"
#include "TamLib/MainThreadIdContainer.h"
#include "TamLib/Models.h"
#include "TamLib/ScanDataRepository.h"
#include "TamLib/Toolbar.h"
#include "TamLib/TreeObjects.h"
#include "TamLib/UIDispatcher.h"
#include "VekBase/TamClass.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

int g_hostTag = 0;
// Runs before the library's static objects (this file is linked first).
const bool g_hostRunning = (Vek_1_1::Module::host().internalInit(&g_hostTag), true);

template <class T>
SmartPtr<T> named(const wchar_t* name)
{
    SmartPtr<T> object(new T());
    object->init();
    object->setName(String(name));
    return object;
}

// A plug-in with a project folder and one recorded sequence in the project.
class CommandsInProject : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = PluginTest::isolateSettings(::testing::UnitTest::GetInstance()->current_test_info()->name());
        Tam::MainThreadIdContainer::setMainThreadID(std::this_thread::get_id());
        run = std::make_unique<PluginTest::PluginRun>();
        ASSERT_EQ(run->initResult(), 1);
        worker = PluginServices::worker(4);
        ASSERT_TRUE(worker);
        std::filesystem::create_directories(dir / "project");
        Tam::Models::instance().context(-1)->setScanRepository(
            std::make_unique<Tam::ScanDataRepository>(dir / "project"));
        sequence = named<Tam::Sequence>(L"Walk-01");
        Tam::Models::instance().theRoot(-1)->addChild(SmartPtr<Tam::Object>(sequence.get()));
        selected = std::make_unique<KyrTestSupport::SelectedInTree>(
            std::initializer_list<Tam::Object*>{sequence.get()});
    }
    void TearDown() override
    {
        Tam::EasyRegistration::setEasyRegActivated(false);
        // The toolbar was the test's host's, which goes with it.
        if (const SmartPtr<UIState> ui = KyrStartup::uiState()) ui->setToolbar(UIState::ToolbarRecord{});
        selected.reset();
        Tam::Models::instance().theRoot(-1)->rmChild(sequence.get(), 0);
        Tam::Models::instance().context(-1)->setScanRepository(nullptr);
        run.reset();
    }
    static Tam::CommandInterf& command(const wchar_t* token)
    {
        Tam::CommandInterf* c = Tam::UIDispatcher::getCommand(String(token));
        EXPECT_NE(c, nullptr) << String(token).stringAnsi();
        return *c;
    }
    static bool enabled(const wchar_t* token, Tam::StateContext& context)
    {
        return command(token).evaluateStatus(context).accessibility == 3;
    }
    // The image of the simple toolbar's processing button.
    static int processingImage()
    {
        const SmartPtr<UIState> ui = KyrStartup::uiState();
        const Tam::ToolbarWindow* toolbar = ui ? ui->toolbarWindow() : nullptr;
        if (!toolbar) return -1;
        for (const Tam::ToolbarButton& b : toolbar->buttons())
            if (b.commandId == 52124) return b.image;
        return -2;
    }

    std::filesystem::path dir;
    std::unique_ptr<PluginTest::PluginRun> run;
    SmartPtr<Tam::FunctorThread> worker;
    SmartPtr<Tam::Sequence> sequence;
    std::unique_ptr<KyrTestSupport::SelectedInTree> selected;
    Tam::StateContext context;
};

} // namespace

TEST_F(CommandsInProject, ScanPlacementDisablesWhatWouldChangeTheScansUnderIt)
{
    struct Case {
        const wchar_t* token;
        bool duringPlacement;
    } cases[] = {
        {L"KyrCmd:Process", false},       {L"KyrCmd:ExportCloud", false}, {L"KyrCmd:ExportXML", false},
        {L"KyrCmd:CloseProject", false},  {L"KyrCmd:SaveProject", true},  {L"KyrCmd:ProcessScan", true},
        {L"KyrCmd:ProcessRegister", true}, {L"KyrCmd:DetectRingMarker", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(String(c.token).stringAnsi());
        Tam::EasyRegistration::setEasyRegActivated(false);
        EXPECT_TRUE(enabled(c.token, context));
        Tam::EasyRegistration::setEasyRegActivated(true);
        EXPECT_EQ(enabled(c.token, context), c.duringPlacement);
    }
}

TEST_F(CommandsInProject, SelectionCommandsNeedASequenceOrPointCloudSelected)
{
    const auto frame = named<Tam::Frame>(L"Frame-0");
    const wchar_t* tokens[] = {L"KyrCmd:ProcessScan",     L"KyrCmd:ProcessReplay",   L"KyrCmd:ProcessRegister",
                               L"KyrCmd:ProcessColor",    L"KyrCmd:ProcessStrayPoints", L"KyrCmd:ProcessCloud",
                               L"KyrCmd:DetectRingMarker", L"KyrCmd:FrameDetails"};
    for (const wchar_t* token : tokens) {
        SCOPED_TRACE(String(token).stringAnsi());
        selected->clear();
        selected->add(frame.get());
        EXPECT_FALSE(enabled(token, context)) << "only a frame selected";
        selected->add(sequence.get());
        EXPECT_TRUE(enabled(token, context));
        {
            // While anything waits on the processing thread, none may start.
            KyrTestSupport::HeldWorker held(*worker);
            EXPECT_FALSE(enabled(token, context));
            EXPECT_TRUE(held.releaseStopped());
        }
    }
}

TEST_F(CommandsInProject, TheProcessingImageShowsWhileTheWorkRunsAndGoesWithIt)
{
    // Before anything runs: a sequence waits to be processed.
    EXPECT_EQ(command(L"KyrCmd:TolvaneUI").execute(context), Tam::CommandResult::Done);
    EXPECT_EQ(processingImage(), 29);

    KyrTestSupport::HeldWorker held(*worker);
    // The chain waits behind the work already there; the simple toolbar came back with it.
    EXPECT_EQ(command(L"KyrCmd:ProcessRegister").execute(context), Tam::CommandResult::Done);
    EXPECT_EQ(processingImage(), 32);

    // "Process" pressed now asks the work to stop; the toolbar still comes back.
    const std::size_t queued = held.queued();
    EXPECT_EQ(command(L"KyrCmd:Process").evaluateStatus(context).switchability, 1) << "shown pressed";
    EXPECT_EQ(command(L"KyrCmd:Process").execute(context), Tam::CommandResult::Done);
    EXPECT_EQ(held.queued(), queued) << "nothing new queued";
    EXPECT_EQ(processingImage(), 32);

    EXPECT_TRUE(held.releaseStopped());
    // The host's next refresh of its interface shows the work gone.
    EXPECT_EQ(processingImage(), 32);
    (void)command(L"KyrCmd:CloseProject").evaluateStatus(context);
    EXPECT_EQ(processingImage(), 29);
}

TEST_F(CommandsInProject, ExportXmlWritesEachSelectedSequenceAndLeavesOutWhatGivesNone)
{
    const auto second = named<Tam::Sequence>(L"Walk-02");
    const auto orphan = named<Tam::SequenceScan>(L"Lost-01");  // its sequence is gone
    selected->add(orphan.get());
    selected->add(second.get());
    KyrTestSupport::HeldWorker held(*worker);
    EXPECT_EQ(command(L"KyrCmd:ExportXML").execute(context), Tam::CommandResult::Done);
    // Written at once; only the return to the start view waits on the worker.
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "project" / "XML" / "Walk-01.xml"));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "project" / "XML" / "Walk-02.xml"));
    EXPECT_FALSE(std::filesystem::exists(dir / "project" / "XML" / "Lost-01.xml"));
    EXPECT_EQ(held.queued(), 1u);
    EXPECT_TRUE(held.releaseStopped());
}

