// "KyrCmd:Record" in a running plug-in queues the whole chain on worker
// thread 4; its end returns to the start view through the user-interface
// thread and runs the hooks announcing the new sequence.
#include "tests/support/PluginFixture.h"
#include "tests/support/UiThreadHelpers.h"
#include "tests/support/WaitUntil.h"

#include "src/Processing/KyrCmdTools.h"

#include "TamLib/Command.h"
#include "TamLib/DelayedAppInterfaceOperations.h"
#include "TamLib/MainThreadIdContainer.h"
#include "TamLib/UIDispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::String;

namespace {

class CountingHook : public Tam::Command {
public:
    explicit CountingHook(const wchar_t* token) : Command(String(token), nullptr) {}
    bool evaluate(Tam::StateContext&) override { return true; }
    int execute(Tam::StateContext&) override
    {
        ++runs;
        return 0;
    }
    std::atomic<int> runs{0};
};

} // namespace

TEST(RecordChain, TheFirstPressQueuesTheChainThatEndsInTheStartViewAndTheHooks)
{
    PluginTest::isolateSettings("record-chain");
    Tam::MainThreadIdContainer::setMainThreadID(std::this_thread::get_id());
    PluginTest::PluginRun run;
    ASSERT_EQ(run.initResult(), 1);
    CountingHook hook(L"Apps:Test:OnOrvandineSequenceComplete");
    Tam::Models::clearLog();

    Tam::StateContext context;
    Tam::CommandInterf* record = Tam::UIDispatcher::getCommand(String(L"KyrCmd:Record"));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->execute(context), Tam::CommandResult::Done);
    EXPECT_TRUE(KyrCmdTools::hasProjectDirectory());

    auto& queue = Tam::DelayedAppInterfaceOperations::instance();
    EXPECT_TRUE(KyrTestSupport::waitUntil([&] {
        queue.processPending();
        return hook.runs > 0;
    }));
    EXPECT_EQ(hook.runs, 1);
    // "KyrCmd:Main" came from worker thread 4 to this thread.
    EXPECT_GE(ui_test::loggedLines(L"Adding Functor "), 1);
    EXPECT_TRUE(KyrTestSupport::waitUntil([] { return !KyrCmdTools::postProcessingRuns(); }));
}
