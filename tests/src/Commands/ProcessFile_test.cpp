// "KyrCmd:ProcessFile" turns every chosen file into a new sequence, as many
// rounds as "processRepeat" asks, and queues a pipeline for each.
#include "tests/support/PluginFixture.h"
#include "tests/support/HeldWorker.h"
#include "tests/support/WaitUntil.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"
#include "src/Processing/KyrCmdTools.h"
#include "sim/scanner/SimRecorder.h"

#include "KyrDevice/VgCaptureDevice.h"
#include "TamLib/DelayedAppInterfaceOperations.h"
#include "TamLib/MainThreadIdContainer.h"
#include "TamLib/UIDispatcher.h"
#include "TamLib/ViewHost.h"
#include "TamLib/ViewWindow.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

// Runs the command on real recordings of the simulated scanner and counts the sequences each run
// adds. The test thread plays the main thread, so it has to work off the queued operations itself
// while the pipelines run.
TEST(ProcessFile, ThreeRoundsOverTwoFilesGiveSixSequencesAndZeroRoundsNone)
{
    const auto dir = PluginTest::isolateSettings("process-file");
    Tam::MainThreadIdContainer::setMainThreadID(std::this_thread::get_id());
    PluginTest::PluginRun run;
    ASSERT_EQ(run.initResult(), 1);
    const auto options = KyrPlugin::opts();
    ASSERT_TRUE(options);
    // With the card switched off, sequences go to the projects location, which is this test's own
    // folder.
    options->saveToSDCARD(false);
    options->projectsLocation(String(dir.wstring()));
    // Two short recordings of the simulated scanner, with its calibration beside them.
    KyrSim::RecordingPlan plan;
    plan.path.frames = 2;
    plan.path.swingDeg = 0.0;
    plan.rig.colorSize = {320, 256};
    const auto a = KyrSim::writeRecording(plan, dir / "recordings", "walk").recording;
    // Another seed, so the second recording is not a copy of the first.
    plan.path.seed = 2;
    const auto b = KyrSim::writeRecording(plan, dir / "recordings", "room").recording;
    VgCaptureDevice::setCalibrationFolder(String((dir / "recordings").wstring()));
    // Several files are given in one string, separated by semicolons.
    setOptionByName<String>(*options, String(L"inputReplayFromFile"), String((a.string() + ";" + b.string()).c_str()));
    // Off beforehand, so the check after each run can tell that the command put the option back.
    options->processReplay(false);

    Tam::CommandInterf* command = Tam::UIDispatcher::getCommand(String(L"KyrCmd:ProcessFile"));
    ASSERT_NE(command, nullptr);
    auto& queue = Tam::DelayedAppInterfaceOperations::instance();
    // Both parts are needed in each round: processPending runs what was queued for this thread,
    // and only then is it asked whether a pipeline still runs. Waiting without the first would
    // leave queued operations undone.
    const auto idle = [&] {
        return KyrTestSupport::waitUntil([&] {
            queue.processPending();
            return !KyrCmdTools::postProcessingRuns();
        });
    };

    // New sequences are rounds times files: 3 x 2 = 6, 0 x 2 = 0 and 1 x 2 = 2.
    struct Case {
        int repeat;
        std::size_t newSequences;
    } cases[] = {{3, 6}, {0, 0}, {1, 2}};
    for (const Case& c : cases) {
        setOptionByName<int>(*options, String(L"processRepeat"), c.repeat);
        // Sequences of earlier cases stay in the project, so the count is taken anew and only the
        // difference is compared.
        const std::size_t before = KyrCmdTools::allSequences(false).size();
        Tam::StateContext context;
        EXPECT_EQ(command->execute(context), Tam::CommandResult::Done);
        EXPECT_TRUE(idle());
        EXPECT_EQ(KyrCmdTools::allSequences(false).size() - before, c.newSequences) << c.repeat;
        // The replay was forced for the run only.
        EXPECT_FALSE(options->processReplay());
    }
    // The calibration folder is a static setting and would otherwise reach later tests.
    VgCaptureDevice::setCalibrationFolder(String(L""));
}

// A file that is no recording gives no sequence: nothing of it is kept.
TEST(ProcessFile, AFileThatIsNoRecordingLeavesNoSequence)
{
    const auto dir = PluginTest::isolateSettings("process-file-bad");
    Tam::MainThreadIdContainer::setMainThreadID(std::this_thread::get_id());
    PluginTest::PluginRun run;
    ASSERT_EQ(run.initResult(), 1);
    const auto options = KyrPlugin::opts();
    ASSERT_TRUE(options);
    options->saveToSDCARD(false);
    options->projectsLocation(String(dir.wstring()));
    const auto bad = dir / "walk.qvr";
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before the command reads it.
    std::ofstream(bad) << "not a recording";
    setOptionByName<String>(*options, String(L"inputReplayFromFile"), String(bad.string().c_str()));
    setOptionByName<int>(*options, String(L"processRepeat"), 1);
    const std::size_t before = KyrCmdTools::allSequences(false).size();
    Tam::StateContext context;
    EXPECT_EQ(Tam::UIDispatcher::getCommand(String(L"KyrCmd:ProcessFile"))->execute(context), Tam::CommandResult::Done);
    auto& queue = Tam::DelayedAppInterfaceOperations::instance();
    // The count is meaningful only once the pipeline has ended, as the command itself returns Done
    // before that.
    EXPECT_TRUE(KyrTestSupport::waitUntil([&] {
        queue.processPending();
        return !KyrCmdTools::postProcessingRuns();
    }));
    EXPECT_EQ(KyrCmdTools::allSequences(false).size(), before);
}

// With "processExit" the host is asked to close, but only once everything
// queued before has run.
TEST(ProcessFile, ProcessExitClosesTheHostAfterTheQueuedWork)
{
    const auto dir = PluginTest::isolateSettings("process-file-exit");
    Tam::MainThreadIdContainer::setMainThreadID(std::this_thread::get_id());
    PluginTest::PluginRun run;
    ASSERT_EQ(run.initResult(), 1);
    const auto options = KyrPlugin::opts();
    ASSERT_TRUE(options);
    options->saveToSDCARD(false);
    options->projectsLocation(String(dir.wstring()));
    const auto file = dir / "walk.qvr";
    std::ofstream(file) << "not a recording";
    setOptionByName<String>(*options, String(L"inputReplayFromFile"), String(file.string().c_str()));
    // With no rounds no file is processed, so the worker's queue holds just what the command adds
    // at its end and can be counted.
    setOptionByName<int>(*options, String(L"processRepeat"), 0);
    // Counts the messages with id 0x0010, WM_CLOSE on Windows. Posted messages are not removed
    // here, so callers compare with an earlier count.
    const auto closes = [] {
        int n = 0;
        for (const auto& m : Tam::ViewHost::instance().mainWindow()->postedMessages()) n += m.id == 0x0010;
        return n;
    };
    const int before = closes();
    Tam::CommandInterf* command = Tam::UIDispatcher::getCommand(String(L"KyrCmd:ProcessFile"));
    Tam::StateContext context;
    // The run without the exit comes first and adds no close, so the one count taken before the
    // loop serves both rounds.
    for (const bool exit : {false, true}) {
        setOptionByName<bool>(*options, String(L"processExit"), exit);
        const SmartPtr<Tam::FunctorThread> worker = PluginServices::worker(4);
        // The worker is held before the command runs; otherwise it could empty its queue before
        // the jobs are counted.
        KyrTestSupport::HeldWorker held(*worker);
        EXPECT_EQ(command->execute(context), Tam::CommandResult::Done);
        EXPECT_EQ(held.queued(), exit ? 2u : 1u) << "Stop(\"Main\"), then the close";
        EXPECT_EQ(closes(), before) << "nothing closes while work is queued";
        // Lets the held jobs run. The close was queued last, so it is posted after the work that
        // was there before it.
        EXPECT_TRUE(held.releaseStopped());
        EXPECT_EQ(closes(), before + (exit ? 1 : 0));
    }
}
