// The file conversions queue one conversion task per chosen file, a missing
// file left out; the colouring by frames queues one task with the selected
// frames (none is fine), then Stop("Main").
#include "tests/support/HeldWorker.h"
#include "tests/support/PluginFixture.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"
#include "src/DataStructures/Frame.h"

#include "TamLib/FunctorThread.h"
#include "TamLib/MainThreadIdContainer.h"
#include "TamLib/TreeObjects.h"
#include "TamLib/UIDispatcher.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

TEST(SequenceDataCommands, ConversionsQueueATaskPerChosenFileAndColouringOneTaskThenTheStartView)
{
    const auto dir = PluginTest::isolateSettings("sequence-data");
    Tam::MainThreadIdContainer::setMainThreadID(std::this_thread::get_id());
    PluginTest::PluginRun run;
    ASSERT_EQ(run.initResult(), 1);
    const auto options = KyrPlugin::opts();
    ASSERT_TRUE(options);
    const SmartPtr<Tam::FunctorThread> worker = PluginServices::worker(4);
    ASSERT_TRUE(worker);
    const auto a = dir / "walk.qvr";
    const auto b = dir / "room.qvr";
    // The files only have to exist, because a missing one is left out of the queue; their content
    // does not matter while the worker is held.
    std::ofstream(a) << "not a recording";
    std::ofstream(b) << "not a recording";

    struct Case {
        const char* what;
        const wchar_t* token;
        // Paths joined by semicolons, the form in which the option takes several files.
        std::string files;
        int result;
        std::size_t queued;
    } cases[] = {
        {"two recordings", L"KyrCmd:PreprocessQVR", a.string() + ";" + b.string(), Tam::CommandResult::Done, 2},
        {"a missing file is left out", L"KyrCmd:PreprocessQVR", a.string() + ";" + (dir / "gone.qvr").string(),
         Tam::CommandResult::Done, 1},
        // The quality check's conversion with the projector calibration: one task per file.
        {"the quality-check conversion", L"KyrCmd:GetFramesOfQVR", b.string(), Tam::CommandResult::Done, 1},
    };
    Tam::StateContext context;
    for (const Case& c : cases) {
        // The command takes its files from this option, not from its context, so it is set before
        // execute and replaces the list of the previous case.
        setOptionByName<String>(*options, String(L"inputReplayFromFile"), String(c.files.c_str()));
        // Held before the command runs, so that the tasks are still queued when they are counted.
        // Its scope is one pass, so each case starts with a new hold.
        KyrTestSupport::HeldWorker held(*worker);
        Tam::CommandInterf* command = Tam::UIDispatcher::getCommand(String(c.token));
        ASSERT_NE(command, nullptr) << c.what;
        EXPECT_EQ(command->execute(context), c.result) << c.what;
        // The count is exact: "walk.qvr;gone.qvr" must give 1, and a Stop("Main") after the
        // conversion would make it 2.
        EXPECT_EQ(held.queued(), c.queued) << c.what << ": nothing after the conversions";
        EXPECT_TRUE(held.releaseStopped()) << c.what;
    }

    // Colouring: the frames of the selection, or none.
    const SmartPtr<Tam::Container> selection(new Tam::Container());
    selection->init();
    for (int i = 0; i < 2; ++i) {
        SmartPtr<Tam::Frame> frame(new Tam::Frame());
        frame->init();
        // The local pointer ends with each pass, so from then on the frame depends on the
        // container's reference.
        selection->addChild(SmartPtr<Tam::Object>(frame.get()));
    }
    const SmartPtr<Tam::Container> empty(new Tam::Container());
    empty->init();
    // Two frames and no frame both have to give 2 functors: the frames travel inside one task
    // instead of getting one each. The context holds a plain pointer, so both containers are
    // declared outside the loop.
    for (Tam::Container* target : {selection.get(), empty.get()}) {
        context.target = target;
        KyrTestSupport::HeldWorker held(*worker);
        Tam::CommandInterf* command = Tam::UIDispatcher::getCommand(String(L"KyrCmd:ColorizeAllByFrame"));
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->execute(context), Tam::CommandResult::Done);
        EXPECT_EQ(held.queued(), 2u) << "the colouring task and Stop(\"Main\")";
        EXPECT_TRUE(held.releaseStopped());
    }
}
