// "KyrCmd:Record" pressed twice: the first press queues the recording chain
// on worker thread 4, a press while the scanner records asks the recording
// to stop (0x9807) and queues nothing. A program of its own: the process is
// a running host application before the library's objects are built, so the
// user-interface state exists.
#include "tests/support/LoopFixture.h"

#include "src/Base/PluginError.h"
#include "src/Base/PluginServices.h"
#include "src/Devices/UIState.h"
#include "src/Processing/KyrCmdTools.h"

#include "tests/support/HeldWorker.h"

#include "TamLib/MainThreadIdContainer.h"
#include "TamLib/ScanDataRepository.h"
#include "TamLib/UIDispatcher.h"

#include <thread>

#include "VekBase/TamClass.h"

namespace {
int g_hostTag = 0;
// Runs before the library's static objects (this file is linked first).
const bool g_hostRunning = (Vek_1_1::Module::host().internalInit(&g_hostTag), true);
} // namespace

namespace loop_test {

class RecordTwice : public LoopFixture {
public:
    void SetUp() override
    {
        Tam::MainThreadIdContainer::setMainThreadID(std::this_thread::get_id());
        LoopFixture::SetUp();
        record = Tam::UIDispatcher::getCommand(String(L"KyrCmd:Record"));
    }
    Tam::CommandInterf* record = nullptr;
    Tam::StateContext context;
};

TEST_F(RecordTwice, TheFirstPressQueuesTheChainTheSecondStopsTheRecording)
{
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(KyrStartup::uiState());
    const auto folder = std::filesystem::temp_directory_path() / ("kyr-record-twice-" + std::to_string(::getpid()));
    Tam::Models::instance().context(-1)->setScanRepository(std::make_unique<Tam::ScanDataRepository>(folder));
    const Vek_1_1::SmartPtr<Tam::FunctorThread> worker = PluginServices::worker(4);
    ASSERT_TRUE(worker);

    // First press, the worker held: recording, save, display, commit, Stop("Main"), the hooks.
    {
        KyrTestSupport::HeldWorker held(*worker);
        EXPECT_EQ(record->execute(context), Tam::CommandResult::Done);
        EXPECT_EQ(held.queued(), 6u);
        // Nothing records yet: the chain ends at once; its last steps come back to this thread.
        EXPECT_TRUE(held.releaseStopped());
    }

    // Second press, while the scanner records.
    std::vector<int> statusAfterPress;
    std::size_t queuedAfterPress = 99;
    unsigned lastFrame = 0;
    ScriptedDevice::Script script;
    script.onGrab = [&](unsigned n) {
        lastFrame = n;
        if (n >= 50) setProgressStatus(ProgressStatus::UserStop);  // a press that failed cannot hang the test
        if (n != 3) return;
        EXPECT_TRUE(KyrCmdTools::recordingRuns());
        EXPECT_EQ(record->execute(context), Tam::CommandResult::Done);
        statusAfterPress.push_back(getProgressStatus());
        queuedAfterPress = worker->pendingFunctors();
    };
    liveCapture(script);
    liveRun(newSequence());
    loop->finish();
    EXPECT_EQ(statusAfterPress, std::vector<int>{errorCode(PluginError::UserStop)});
    EXPECT_EQ(queuedAfterPress, 0u);
    EXPECT_LE(lastFrame, 5u) << "the recording ends soon after the press";
    EXPECT_FALSE(KyrCmdTools::recordingRuns());
    Tam::Models::instance().context(-1)->setScanRepository(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

} // namespace loop_test
