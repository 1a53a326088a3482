// "KyrCmd:ProcessFile" turns every chosen file into a new sequence, as many
// rounds as "processRepeat" asks, and queues a pipeline for each.
#include "tests/support/PluginFixture.h"
#include "tests/support/WaitUntil.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/Options.h"
#include "src/Processing/KyrCmdTools.h"

#include "TamLib/DelayedAppInterfaceOperations.h"
#include "TamLib/MainThreadIdContainer.h"
#include "TamLib/UIDispatcher.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::String;

TEST(ProcessFile, ThreeRoundsOverTwoFilesGiveSixSequencesAndZeroRoundsNone)
{
    const auto dir = PluginTest::isolateSettings("process-file");
    Tam::MainThreadIdContainer::setMainThreadID(std::this_thread::get_id());
    PluginTest::PluginRun run;
    ASSERT_EQ(run.initResult(), 1);
    const auto options = KyrPlugin::opts();
    ASSERT_TRUE(options);
    options->saveToSDCARD(false);
    options->projectsLocation(String(dir.wstring()));
    const auto a = dir / "walk.qvr";
    const auto b = dir / "room.qvr";
    std::ofstream(a) << "not a recording";
    std::ofstream(b) << "not a recording";
    setOptionValue<String>(*options, String(L"inputReplayFromFile"), String((a.string() + ";" + b.string()).c_str()));
    options->processReplay(false);

    Tam::CommandInterf* command = Tam::UIDispatcher::getCommand(String(L"KyrCmd:ProcessFile"));
    ASSERT_NE(command, nullptr);
    auto& queue = Tam::DelayedAppInterfaceOperations::instance();
    const auto idle = [&] {
        return KyrTestSupport::waitUntil([&] {
            queue.processPending();
            return !KyrCmdTools::postProcessingRuns();
        });
    };

    struct Case {
        int repeat;
        std::size_t newSequences;
    } cases[] = {{3, 6}, {0, 0}, {1, 2}};
    for (const Case& c : cases) {
        setOptionValue<int>(*options, String(L"processRepeat"), c.repeat);
        const std::size_t before = KyrCmdTools::allSequences(false).size();
        Tam::StateContext context;
        EXPECT_EQ(command->execute(context), Tam::CommandResult::Done);
        EXPECT_TRUE(idle());
        EXPECT_EQ(KyrCmdTools::allSequences(false).size() - before, c.newSequences) << c.repeat;
        // The replay was forced for the run only.
        EXPECT_FALSE(options->processReplay());
    }
}
