// A recording that processes into no scan: the host run says so, naming the
// recording and why, and ends with the code of a failed run.
#include "sim/scanner/SimRecorder.h"
#include "tests/support/HostProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

TEST(ProcessNoScan, ARecordingTooShortToTrackIsReportedWithItsPath)
{
    const fs::path folder = HostTest::scratchFolder("process-no-scan");
    KyrSim::RecordingPlan plan;
    plan.path.frames = 2; // tracking needs more than one frame to start
    plan.path.swingDeg = 0.0;
    plan.rig.colorSize = {320, 256};
    const KyrSim::RecordingFiles files = KyrSim::writeRecording(plan, folder / "recording", "take");
    fs::create_directories(folder / "calibration");
    fs::copy_file(files.calibration, folder / "calibration" / files.calibration.filename());

    const fs::path scratch = HostTest::scratchFolder("host");
    const HostTest::Result result =
        HostTest::runHost({"--project", (folder / "project").string(), "--log", (scratch / "host.log").string(),
                           "--run", "KyrCmd:ProcessFile", "--", "-inputReplayFromFile=" + files.recording.string()},
                          scratch, folder);
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    EXPECT_NE(result.err.find("error 0x9806: Stopped capture due to track loss."), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("(" + files.recording.string() + ", no scan: tracking "), std::string::npos)
        << result.err;
}
