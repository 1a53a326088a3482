// The project commands over the host's commands they run: the export hands
// the scans folder to the host's exporter, the "Loaded" item loads and
// unloads a sequence's scans, closing the project does not run twice.
#include "tests/support/ScratchFolder.h"

#include "src/Commands/ExportCommands.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/Sequence.h"

#include "TamLib/AppInterface.h"
#include "TamLib/Command.h"
#include "TamLib/DelayedAppInterfaceOperations.h"
#include "TamLib/MainThreadIdContainer.h"
#include "TamLib/Models.h"
#include "TamLib/ScanDataRepository.h"
#include "TamLib/TreeObjects.h"
#include "TamLib/UIDispatcher.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

// A host command that runs the test's callable.
class FakeHostCommand : public Tam::Command {
public:
    // The token is the name under which the command under test finds this one, so it must match
    // the host's spelling exactly. The object has to live as long as that command may call it.
    FakeHostCommand(const wchar_t* token, std::function<int()> work) : Command(String(token), nullptr), m_work(std::move(work)) {}
    int execute(Tam::StateContext&) override
    {
        // Counted before the callable runs, so a run that fails or calls back into the command is
        // counted too.
        ++runs;
        return m_work();
    }
    int runs = 0;

private:
    std::function<int()> m_work;
};

// The fixture sets up a host interface and a project tree without the plug-in. Tests put sequences
// into the shared root, stand in for the host's commands with FakeHostCommand and run the project
// command on the shared context.
class ProjectCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        Tam::MainThreadIdContainer::setMainThreadID(std::this_thread::get_id());
        // The queue is shared by all tests: it is opened in case it was closed, then emptied so
        // that nothing left over runs in this test.
        Tam::DelayedAppInterfaceOperations::instance().open();
        Tam::DelayedAppInterfaceOperations::instance().processPending();
        app = SmartPtr<Tam::AppInterface>(new Tam::AppInterface());
        app->init();
        Tam::Models::instance().setAppInterface(app);
        context.modelContext = Tam::Models::instance().context(-1)->id();
    }
    // Pending work runs first, while the scans, the repository and the interface it may need are
    // still in place. The sequences are taken out of the tree last.
    void TearDown() override
    {
        Tam::DelayedAppInterfaceOperations::instance().processPending();
        Tam::Models::instance().context(-1)->setScanRepository(nullptr);
        Tam::Models::instance().setAppInterface(nullptr);
        for (Tam::Object* o : added) Tam::Models::instance().theRoot(-1)->rmChild(o, 0);
    }
    // A saved scan (its points come back with a load), loaded or not.
    static SmartPtr<Tam::Frame> savedScan(bool loaded)
    {
        SmartPtr<Tam::Frame> frame(new Tam::Frame());
        frame->init();
        Tam::ScanPoint p;
        p.z = 1.0f;
        frame->setScanDataInterf(SmartPtr<Tam::ScanDataInterf>(new Tam::ScanDataInterf(std::vector<Tam::ScanPoint>(4, p))));
        // Without this step the scan keeps its saved points but counts as not loaded, which is the
        // state the "Loaded" item has to deal with.
        if (loaded) {
            EXPECT_EQ(frame->loadData(-1), 0);
        }
        return frame;
    }
    // Makes one scan for each entry, loaded where it is true; an empty list gives a sequence
    // without scans. The sequence is added to the root and noted for TearDown.
    SmartPtr<Tam::Sequence> sequence(const std::vector<bool>& loaded)
    {
        SmartPtr<Tam::Sequence> s(new Tam::Sequence());
        s->init();
        for (bool l : loaded) s->add(savedScan(l));
        Tam::Models::instance().theRoot(-1)->addChild(SmartPtr<Tam::Object>(s.get()));
        added.push_back(s.get());
        return s;
    }

    SmartPtr<Tam::AppInterface> app;
    Tam::StateContext context;
    std::vector<Tam::Object*> added;
};

TEST_F(ProjectCommands, ExportCloudSelectsTheScansFolderAndPassesTheExportersResultBack)
{
    Tam::RootObject& root = *Tam::Models::instance().theRoot(-1);
    const SmartPtr<Tam::Sequence> other = sequence({true});
    // Something else is selected beforehand, so the check for exactly one object shows that the
    // export replaces the selection and does not add to it.
    root.getSelectionList()->add(other.get());
    std::vector<SmartPtr<Tam::Object>> seen;
    // The selection is copied while the exporter runs, because that is the moment it has to be
    // right. Failed is returned so that a command that answers Done on its own would be noticed.
    FakeHostCommand exporter(L"PtSetFolder:ExportScanPointClouds", [&] {
        seen = root.getSelectionList()->objects();
        return Tam::CommandResult::Failed;
    });
    KyrCmdExportCloud command;
    EXPECT_EQ(command.execute(context), Tam::CommandResult::Failed);
    ASSERT_EQ(exporter.runs, 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].get(), root.inqDefaultScansFolder());
    // New recordings land in the same folder, so the export finds them.
    EXPECT_EQ(root.getDefaultScansFolder(), root.inqDefaultScansFolder());
}

TEST_F(ProjectCommands, LoadedIsTickedOnlyWhenEveryScanIsLoadedAndTogglesLoading)
{
    KyrCmdLoadScan command;
    // Two of three scans are loaded, which is not enough for the tick.
    const SmartPtr<Tam::Sequence> halfLoaded = sequence({true, false, true});
    FakeHostCommand unloadAll(L"PtSetFolder:UnloadAllScans", [] { return Tam::CommandResult::Done; });

    context.target = halfLoaded.get();
    EXPECT_EQ(command.state(context), (CommandState{CommandState::Enabled, CommandState::NotPressed}));
    EXPECT_EQ(command.execute(context), Tam::CommandResult::Done);
    // The loads run in the background, not in the call.
    EXPECT_EQ(command.state(context).switchability, CommandState::NotPressed);
    // Runs the queued load of the missing scan; after it all three are loaded and the item is
    // ticked.
    Tam::DelayedAppInterfaceOperations::instance().processPending();
    EXPECT_EQ(command.state(context), (CommandState{CommandState::Enabled, CommandState::Pressed}));
    EXPECT_EQ(unloadAll.runs, 0);
    // The same call now goes the other way: with every scan loaded it runs the host's unload
    // command, which the first call did not.
    EXPECT_EQ(command.execute(context), Tam::CommandResult::Done);
    EXPECT_EQ(unloadAll.runs, 1);

    const SmartPtr<Tam::Sequence> empty = sequence({});
    context.target = empty.get();
    // No scans at all means disabled and not ticked, although no scan is missing.
    EXPECT_EQ(command.state(context).accessibility, CommandState::Disabled);
    // Not a sequence: the command does not apply (the host's answer).
    for (Tam::Object* target : {static_cast<Tam::Object*>(halfLoaded->frames()), static_cast<Tam::Object*>(nullptr)}) {
        context.target = target;
        EXPECT_EQ(command.state(context).accessibility, CommandState::HostAnswer);
        EXPECT_EQ(command.execute(context), Tam::CommandResult::Done);
    }
    // Still the one run from before, so the calls on other targets unloaded nothing.
    EXPECT_EQ(unloadAll.runs, 1);
}

TEST_F(ProjectCommands, CloseProjectRunsOnceWhileItIsClosing)
{
    const scratch_test::ScratchFolder temp("kyr-close-project");
    // The scan repository stands for an open project here: the hook below removes it, and that is
    // how the command can tell that the project is closed.
    Tam::Models::instance().context(-1)->setScanRepository(std::make_unique<Tam::ScanDataRepository>(temp.path()));
    auto* command = dynamic_cast<KyrCmdCloseProject*>(Tam::UIDispatcher::getCommand(String(L"KyrCmd:CloseProject")));
    ASSERT_NE(command, nullptr);
    int closes = 0;
    app->setCloseProjectHook([&] {
        ++closes;
        Tam::Models::instance().context(-1)->setScanRepository(nullptr);
        return true;
    });
    bool closingSeen = false;
    int inner = -1;
    // The project selector runs the command again while the first run still closes.
    FakeHostCommand selector(L"Quarn:ViewSiteSelection", [&] {
        closingSeen = command->closing();
        inner = command->execute(context);
        return 5;
    });
    EXPECT_EQ(command->execute(context), 5);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(closingSeen);
    EXPECT_EQ(inner, Tam::CommandResult::Done);
    // The mark is taken back when the run ends, so a later project can be closed with the same
    // command object.
    EXPECT_FALSE(command->closing());

    // A host that keeps the project open: the selector is not shown.
    Tam::Models::instance().context(-1)->setScanRepository(std::make_unique<Tam::ScanDataRepository>(temp.path()));
    // This hook reports success but leaves the repository in place. The command goes by the
    // repository, so it fails and the selector's count stays at 1.
    app->setCloseProjectHook([] { return true; });
    EXPECT_EQ(command->execute(context), Tam::CommandResult::Failed);
    EXPECT_EQ(selector.runs, 1);
}

} // namespace
