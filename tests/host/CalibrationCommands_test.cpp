// The calibration commands from the host program's command script, as a user
// runs them: without a scanner each live calibration ends with "No scan device
// found."; with the simulator's calibration recording as "CameraCalibrationFile"
// and "TestloopFile" (its calibration in the host's calibration folder) the
// types 0, 1 and 999 run on the recording through the scanner's calibrate.
// The plate dialog has no one to answer it here, so the in-field calibration
// and the white balance end quietly.
#include "tests/support/HostProcess.h"

#include "sim/calibration/Captures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using HostTest::readFile;
using HostTest::runHost;
using HostTest::scratchFolder;
using HostTest::writeFile;

namespace {

std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

const std::string kNoDevice = "Message: No scan device found.";

TEST(CalibrationCommandsFromTheHost, EveryTokenRunsFromAScript)
{
    const auto dir = scratchFolder("calibration-commands");
    sim::SingleBoardPlan plan;
    plan.views = 2;
    const sim::CaptureFiles files = sim::writeSingleBoardCapture(plan, dir / "capture");
    // The replay finds the scanner's calibration in the host's calibration folder.
    std::filesystem::create_directories(dir / "calibration");
    for (const auto& entry : std::filesystem::directory_iterator(dir / "capture"))
        if (entry.path().filename().string().rfind("ORVANDINE_", 0) == 0)
            std::filesystem::copy_file(entry.path(), dir / "calibration" / entry.path().filename());
    const std::string recording = (dir / "capture" / "camCalib.qvr").string();
    ASSERT_TRUE(std::filesystem::exists(recording));

    writeFile(dir / "calibrate.txt", "Kyr:CalibrateDevice\n"
                                     "Kyr:CalibrateMode0\n"
                                     "Kyr:CalibrateMode1\n"
                                     "Kyr:CalibrateMode2\n"
                                     "Kyr:CalibrateMode3\n"
                                     "Kyr:CalibrateMode4\n"
                                     "KyrCmd:FocusAdjustmentView\n"
                                     "Kyr:WhiteBalanceHardware\n"
                                     "KyrCmd:DblModeTest\n"
                                     "KyrCmd:DblModeTestKeepPower\n");
    // No scanner and no recording: every calibration that opens something says so.
    {
        const auto log = dir / "live.log";
        const auto result = runHost({"--log", log.string(), "--script", (dir / "calibrate.txt").string(), "--",
                                     "-DonotShowCalibManualDialog"},
                                    dir, dir);
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        // The device command, 0, 1, 3, 4, the focus view and the two double-mode tests.
        EXPECT_EQ(count(result.out, kNoDevice), 8u) << result.out;
        const std::string text = readFile(log);
        EXPECT_EQ(count(text, ": result 0"), 10u) << text;
        EXPECT_EQ(count(text, "Dialog DlgCalibration answered Cancel"), 2u);
        EXPECT_EQ(text.find("Calibrate Orvandine device"), std::string::npos) << "no device was reached";
    }
    // The stop is a button of a running calibration: without one the host refuses it.
    {
        const auto result = runHost({"--run", "Kyr::CalibrateStop"}, dir, dir);
        EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
        EXPECT_NE(result.err.find("--run Kyr::CalibrateStop: command 'Kyr::CalibrateStop' is disabled"), std::string::npos)
            << result.err;
    }
    // From the recording: the scanner's calibrate runs types 0, 1 and 999. The factory camera and the
    // projector pattern runs set up and stop at the calibration data they lack (result 2, with their
    // messages); the device test loop measures the recording to its end (7).
    {
        const auto log = dir / "recorded.log";
        const auto result =
            runHost({"--log", log.string(), "--run", "Kyr:CalibrateMode0", "--run", "Kyr:CalibrateMode1", "--run",
                     "Kyr:CalibrateMode4", "--run", "Kyr:CalibrateMode3", "--", "-DonotShowCalibManualDialog",
                     "-CameraCalibrationFile=" + recording, "-TestloopFile=" + recording},
                    dir, dir);
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        const std::string text = readFile(log);
        for (const char* ended : {"type 0 ended with result 2", "type 1 ended with result 2", "type 999 ended with result 7"})
            EXPECT_NE(text.find(std::string("Calibration ") + ended), std::string::npos) << ended << "\n" << text;
        EXPECT_NE(result.out.find("Message: Can not load calibration board data from "), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("Message: DOE definition file not found."), std::string::npos) << result.out;
        EXPECT_EQ(count(result.out, "Message: Calibration failed."), 0u) << result.out;
        EXPECT_EQ(count(result.out, "Message: End of capture file "), 1u) << result.out;
        // Type 3 always wants the live scanner.
        EXPECT_EQ(count(result.out, kNoDevice), 1u) << result.out;
        EXPECT_EQ(count(result.out, "button Kyr::CalibrateStop shown"), 4u) << "the loops offer the stop";
    }
}

} // namespace
