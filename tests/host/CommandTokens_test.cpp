// The commands behind the recording, view and export tokens run from the
// host program's command line and from a script, with a project.
#include "tests/support/HostProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using HostTest::readFile;
using HostTest::runHost;
using HostTest::scratchFolder;
using HostTest::writeFile;

TEST(CommandTokens, EveryBuiltTokenRunsFromRunAndFromAScript)
{
    // Tokens whose run needs nothing but the plug-in and a project. "KyrCmd:Blocked"
    // and "KyrCmd:Blocked1" are never enabled and only log by design; they stand
    // for no feature and are not in this list.
    const std::vector<std::string> tokens = {
        "KyrCmd:Stop",          "KyrCmd:ResetSenor", "KyrCmd:EndEasyReg", "KyrCmd:Main",
        "KyrCmd:QuarnUI",       "KyrCmd:TolvaneUI",  "KyrCmd:ExportXML",  "KyrCmd:ToggleRecordingViewMode",
        "KyrCmd:SaveProject",   "KyrCmd:Process",    "KyrCmd:ProcessScan", "KyrCmd:ProcessFile",
        "KyrCmd:ExportCloud",   "KyrCmd:LoadScan",   "KyrCmd:ProcessReplay", "KyrCmd:ProcessRegister",
        "KyrCmd:ProcessColor",  "KyrCmd:ProcessStrayPoints", "KyrCmd:ProcessCloud", "KyrCmd:DetectRingMarker",
        "KyrCmd:FrameDetails",  "KyrCmd:Create3dView", "KyrCmd:BrushSelector", "KyrCmd:PointSize",
        "KyrCmd:ToggleNavigationMode", "KyrCmd:PreprocessQVR", "KyrCmd:GetFramesOfQVR", "KyrCmd:ColorizeAllByFrame",
        "KyrCmd:FinalQualityCheck", "KyrCmd:FQCReport",
        "KyrCmd:CloseProject",  // last: the script's later tokens would find no project
    };
    const auto dir = scratchFolder("command-tokens");
    // The report table tabulates the calibration data root, which a station has (without it the command
    // reports the missing folder).
    std::filesystem::create_directories(dir / "data" / "CalibrationDataOV");
    for (const std::string& token : tokens) {
        const auto log = dir / "run.log";
        const auto result = runHost({"--project", (dir / "project").string(), "--log", log.string(), "--export-cloud",
                                     (dir / "cloud.ply").string(), "--run", token},
                                    dir);
        EXPECT_EQ(result.exitCode, 0) << token << "\n" << result.out << result.err;
        EXPECT_NE(readFile(log).find("Command " + token + ": result 0"), std::string::npos) << token;
        EXPECT_EQ(result.err.find("not available yet"), std::string::npos) << token << result.err;
    }
    std::string script;
    for (const std::string& token : tokens) script += token + "\n";
    writeFile(dir / "all.txt", script);
    const auto result = runHost({"--project", (dir / "project").string(), "--export-cloud", (dir / "cloud.ply").string(),
                                 "--script", (dir / "all.txt").string()},
                                dir);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
}

// The placeholder buttons run as the default execution (a log line, result
// 0); a menu token without a command object is not found, and the host
// program refuses it: nothing passes for a command that ran.
TEST(CommandTokens, PlaceholdersOnlyLogAndTokensWithoutACommandAreRefused)
{
    struct Case {
        std::string token;
        bool found;
    };
    const std::vector<Case> cases = {
        {"KyrCmd:ExportMesh", true}, {"KyrCmd:Blocked", true}, {"KyrCmd:OptionsContext", true},
        {"KyrCmd:ShutDown", false},  {"KyrCmd:C2CReg", false},
    };
    const auto dir = scratchFolder("command-placeholders");
    for (const Case& c : cases) {
        const auto log = dir / "run.log";
        const auto result = runHost({"--project", (dir / "project").string(), "--log", log.string(), "--run", c.token}, dir);
        const std::string text = readFile(log);
        if (c.found) {
            EXPECT_EQ(result.exitCode, 0) << c.token << result.err;
            EXPECT_NE(text.find("Execute " + c.token), std::string::npos) << c.token;
            EXPECT_NE(text.find("Command " + c.token + ": result 0"), std::string::npos) << c.token;
        } else {
            EXPECT_NE(result.exitCode, 0) << c.token;
            EXPECT_EQ(text.find("Command " + c.token + ":"), std::string::npos) << c.token;
            EXPECT_NE(result.err.find("unknown command token '" + c.token + "'"), std::string::npos) << c.token << result.err;
        }
    }
}

TEST(CommandTokens, RecordQueuesTheChainAndTheProgramEndsCleanly)
{
    // No scanner is plugged in: the recording ends at once with the plug-in's
    // error, which fails the run; the rest of the chain runs and the start view comes back.
    const auto dir = scratchFolder("command-record");
    const auto log = dir / "record.log";
    const auto result =
        runHost({"--project", (dir / "project").string(), "--log", log.string(), "--run", "KyrCmd:Record"}, dir);
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    EXPECT_NE(result.err.find("--run KyrCmd:Record: command 'KyrCmd:Record': error 0x9809: No scan device found."),
              std::string::npos)
        << result.err;
    const std::string text = readFile(log);
    EXPECT_NE(text.find("Command KyrCmd:Record: result 0"), std::string::npos) << text;
    // The chain's last step came back from worker thread 4 to the user-interface thread.
    EXPECT_NE(text.find("to UI queue."), std::string::npos) << text;
}

// A token that fails says what failed and why, not only its result.
TEST(CommandTokens, FailingTokensSayWhatFailedAndWhy)
{
    struct Case {
        const char* token;
        const char* why;
    };
    const Case cases[] = {
        {"KyrCmd:SaveProject", "KyrCmd:SaveProject: no project is open: there is no project folder to save into"},
        {"KyrCmd:ExportXML", "KyrCmd:ExportXML: no project is open: there is no project folder to export into"},
        {"Sequence:OpenEditor", "it has no object to act on: it acts on the selected sequence or scan"},
        {"Kyr:ViewTrackingDetails", "it has no object to act on"},
        {"KyrCmd:HelpManual", "KyrCmd:HelpManual: no help document is installed; looked for "},
        {"KyrCmd:HelpCalibrateA4", "Asymmetric_Circles_Grid_5x3_A4.pdf is not installed"},
    };
    const auto dir = scratchFolder("command-failures");
    for (const Case& c : cases) {
        const auto result = runHost({"--run", c.token}, dir);
        EXPECT_NE(result.exitCode, 0) << c.token;
        EXPECT_NE(result.err.find(std::string("command '") + c.token + "': " ), std::string::npos) << c.token << result.err;
        EXPECT_NE(result.err.find(c.why), std::string::npos) << c.token << "\n" << result.err;
    }
}
