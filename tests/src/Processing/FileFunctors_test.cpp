// The queued file tasks: a recording preprocessed by the conversion functor
// (mode 1) lands beside it under its progress ring, other modes and a stop
// convert nothing; the close task posts its message to the main window.
#include "src/Processing/FileFunctors.h"

#include "src/Base/ProgressChannel.h"
#include "KyrDevice/VgCaptureDevice.h"
#include "sim/scanner/SimRecorder.h"
#include "tests/support/ScratchFolder.h"

#include "TamLib/Models.h"
#include "TamLib/ViewHost.h"
#include "TamLib/ViewWindow.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

// Progress status and calibration folder are process-wide, so both are reset around a test. The
// scratch folder is a member, and since a fixture object is built for each test, no two tests
// share one.
class FileFunctors : public ::testing::Test {
protected:
    void SetUp() override { setProgressStatus(0); }
    void TearDown() override
    {
        setProgressStatus(0);
        VgCaptureDevice::setCalibrationFolder(String(L""));
    }
    scratch_test::ScratchFolder scratch{"kyr-file-functors"};
};

} // namespace

TEST_F(FileFunctors, ModeOneConvertsTheRecordingBesideItOtherModesAndAStopDoNot)
{
    KyrSim::RecordingPlan plan;
    // Three frames, no swing and a fixed seed keep the recording short and the same on every run.
    plan.path.frames = 3;
    plan.path.seed = 3;
    plan.path.swingDeg = 0.0;
    const fs::path folder = scratch.path() / "recording";
    const KyrSim::RecordingFiles files = KyrSim::writeRecording(plan, folder, "take");
    VgCaptureDevice::setCalibrationFolder(String(folder.wstring()));
    const fs::path processed = folder / "take.qvc";
    // The order of the rows matters: a converted file stays on disk, so the only row that writes
    // it must come last, after those that expect it to be absent.
    struct Case {
        const char* what;
        int mode;
        bool stop;
        int result;
        bool written;
    } cases[] = {
        {"stop requested", ConvertQVR::kConvert, true, -1, false},
        {"projector mode is not built", ConvertQVR::kDepthDistortion, false, -1, false},
        {"unknown mode", 7, false, -1, false},
        {"conversion", ConvertQVR::kConvert, false, 0, true},
    };
    // The message count further down has to cover this loop alone.
    Models::clearLog();
    for (const Case& c : cases) {
        // The status is set before the task is called, so the first row is refused for the stop
        // alone: its mode and recording are those of the last row, which succeeds.
        setProgressStatus(c.stop ? 1 : 0);
        SmartPtr<ConvertQVR> task(new ConvertQVR(String(files.recording.wstring()), c.mode));
        task->call();
        EXPECT_EQ(task->result(), c.result) << c.what;
        EXPECT_EQ(fs::exists(processed), c.written) << c.what;
    }
    setProgressStatus(0);
    int notAvailable = 0;
    for (const auto& line : Models::logLines())
        notAvailable += line.text.stringAnsi().find("The depth-distortion conversion is not available yet") != std::string::npos;
    EXPECT_EQ(notAvailable, 1) << "said once, for the projector mode";
    // A missing file has its own result, 27, apart from the -1 of tasks that never started
    // converting.
    SmartPtr<ConvertQVR> missing(new ConvertQVR(String((folder / "none.qvr").wstring()), ConvertQVR::kConvert));
    missing->call();
    EXPECT_EQ(missing->result(), 27) << "a missing recording is refused";
}

TEST_F(FileFunctors, CloseTaskPostsTheCloseMessageToTheMainWindow)
{
    ViewWindow* window = ViewHost::instance().mainWindow();
    ASSERT_NE(window, nullptr);
    // The main window is shared and may already hold messages, so the test looks for exactly one
    // more and checks the last.
    const std::size_t before = window->postedMessages().size();
    // Called through the base class, as a queue of functors would call it.
    SmartPtr<GenericFunctor>(new CloseQuarn())->call();
    const auto posted = window->postedMessages();
    ASSERT_EQ(posted.size(), before + 1);
    EXPECT_EQ(posted.back().id, CloseQuarn::kCloseMessage);
    EXPECT_EQ(posted.back().wParam, 0u);
    EXPECT_EQ(posted.back().lParam, 0);
}
