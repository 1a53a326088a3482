// The commands over the selected sequences reset the processing state their
// step invalidates at once, on the user-interface thread, and queue one fixed
// chain per selected sequence on worker thread 4, then Stop("Main").
#include "tests/support/PluginFixture.h"
#include "tests/support/HeldWorker.h"
#include "tests/support/SelectedInTree.h"

#include "src/Base/PluginServices.h"
#include "src/Base/ProgressChannel.h"
#include "src/DataStructures/Sequence.h"
#include "src/Processing/KyrCmdTools.h"

#include "TamLib/DelayedAppInterfaceOperations.h"
#include "TamLib/FunctorThread.h"
#include "TamLib/GenericFunctor.h"
#include "TamLib/MainThreadIdContainer.h"
#include "TamLib/TreeObjects.h"
#include "TamLib/UIDispatcher.h"

#include <gtest/gtest.h>

#include <thread>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

TEST(SelectedSequenceCommands, EachResetsItsStateAtOnceAndQueuesItsChainPerSequence)
{
    PluginTest::isolateSettings("selected-sequences");
    Tam::MainThreadIdContainer::setMainThreadID(std::this_thread::get_id());
    PluginTest::PluginRun run;
    ASSERT_EQ(run.initResult(), 1);
    const SmartPtr<Tam::FunctorThread> worker = PluginServices::worker(4);
    ASSERT_TRUE(worker);

    // Two selected sequences, fully processed; the command is invoked on the second.
    std::vector<SmartPtr<Tam::Sequence>> sequences;
    KyrTestSupport::SelectedInTree selected;
    for (int i = 0; i < 2; ++i) {
        SmartPtr<Tam::Sequence> s(new Tam::Sequence());
        s->init();
        s->setName(String::format(L"Walk-%02d", i + 1));
        selected.add(s.get());
        sequences.push_back(s);
    }
    Tam::StateContext context;
    context.target = sequences[1].get();

    struct Case {
        const wchar_t* token;
        std::uint32_t stateAfter;  // from 0x3F0000, before any step ran
        std::size_t chain;         // functors per sequence
    } cases[] = {
        {L"KyrCmd:ProcessReplay", 0x010000, 4},  // no display before the replay
        {L"KyrCmd:ProcessRegister", 0x030000, 5},
        {L"KyrCmd:ProcessColor", 0x070000, 5},
        {L"KyrCmd:ProcessStrayPoints", 0x0F0000, 5},
        {L"KyrCmd:ProcessCloud", 0x1F0000, 5},
        {L"KyrCmd:DetectRingMarker", 0x030000, 2},  // display, detection
        {L"KyrCmd:FrameDetails", 0x3F0000, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(String(c.token).stringAnsi());
        for (const auto& s : sequences) s->processState(0x3F0000);
        KyrTestSupport::HeldWorker held(*worker);
        Tam::CommandInterf* command = Tam::UIDispatcher::getCommand(String(c.token));
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->execute(context), Tam::CommandResult::Done);
        for (const auto& s : sequences) EXPECT_EQ(s->processState(), c.stateAfter);
        EXPECT_EQ(held.queued(), 2 * c.chain + 1);  // both chains and Stop("Main")
        // The queued steps see a stop request and leave the sequences alone.
        EXPECT_TRUE(held.releaseStopped());
    }
}
