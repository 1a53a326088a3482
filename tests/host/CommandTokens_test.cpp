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
    // Tokens whose run needs nothing but the plug-in and a project.
    const std::vector<std::string> tokens = {
        "KyrCmd:ResetSenor",  "KyrCmd:Main",        "KyrCmd:QuarnUI",     "KyrCmd:TolvaneUI",
        "KyrCmd:ExportXML",   "KyrCmd:SaveProject", "KyrCmd:Process",     "KyrCmd:ProcessFile",
        "KyrCmd:ExportCloud", "KyrCmd:LoadScan",    "KyrCmd:Create3dView", "KyrCmd:PreprocessQVR",
        "KyrCmd:GetFramesOfQVR", "KyrCmd:ColorizeAllByFrame", "KyrCmd:FQCReport",
        "KyrCmd:CloseProject",  // last: the script's later tokens would find no project
    };
    // Tokens the host finds disabled here, as its menus would show them: they act on a
    // selection, in a 3-D view or on a running recording. The host refuses them.
    const std::vector<std::string> disabled = {
        "KyrCmd:Stop",          "KyrCmd:EndEasyReg",  "KyrCmd:ToggleRecordingViewMode", "KyrCmd:ProcessScan",
        "KyrCmd:ProcessReplay", "KyrCmd:ProcessRegister", "KyrCmd:ProcessColor", "KyrCmd:ProcessStrayPoints",
        "KyrCmd:ProcessCloud",  "KyrCmd:DetectRingMarker", "KyrCmd:FrameDetails", "KyrCmd:BrushSelector",
        "KyrCmd:PointSize",     "KyrCmd:ToggleNavigationMode", "KyrCmd:FinalQualityCheck",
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
    for (const std::string& token : disabled) {
        const auto log = dir / "run.log";
        const auto result = runHost({"--project", (dir / "project").string(), "--log", log.string(), "--run", token}, dir);
        EXPECT_EQ(result.exitCode, 1) << token << "\n" << result.out << result.err;
        EXPECT_NE(result.err.find("--run " + token + ": command '" + token + "' is disabled; "), std::string::npos)
            << token << result.err;
        EXPECT_EQ(result.err.find("it names no reason"), std::string::npos) << token << result.err;
        EXPECT_EQ(readFile(log).find("Command " + token + ": result"), std::string::npos) << token << " ran";
    }
    std::string script;
    for (const std::string& token : tokens) script += token + "\n";
    writeFile(dir / "all.txt", script);
    const auto result = runHost({"--project", (dir / "project").string(), "--export-cloud", (dir / "cloud.ply").string(),
                                 "--script", (dir / "all.txt").string()},
                                dir);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
}

// The placeholder buttons are never enabled: the host refuses them, as it
// would not run a greyed-out button; a menu token without a command object is
// not found. Nothing passes for a command that ran.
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
        EXPECT_NE(result.exitCode, 0) << c.token;
        EXPECT_EQ(text.find("Command " + c.token + ": result"), std::string::npos) << c.token;
        EXPECT_EQ(text.find("Execute " + c.token), std::string::npos) << c.token;
        const std::string why = c.found ? "command '" + c.token + "' is disabled" : "unknown command token '" + c.token + "'";
        EXPECT_NE(result.err.find(why), std::string::npos) << c.token << result.err;
    }
}

TEST(CommandTokens, RecordWithoutAScannerIsRefused)
{
    // No scanner is plugged in: the record button is disabled and the host
    // refuses it before anything is queued.
    const auto dir = scratchFolder("command-record");
    const auto log = dir / "record.log";
    const auto result =
        runHost({"--project", (dir / "project").string(), "--log", log.string(), "--run", "KyrCmd:Record"}, dir);
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    EXPECT_NE(result.err.find("--run KyrCmd:Record: command 'KyrCmd:Record' is disabled"), std::string::npos)
        << result.err;
    const std::string text = readFile(log);
    EXPECT_EQ(text.find("Command KyrCmd:Record: result"), std::string::npos) << text;
}

// A token that fails says what failed and why, not only its result.
TEST(CommandTokens, FailingTokensSayWhatFailedAndWhy)
{
    // Without a project, a selection or a scanner, most are disabled: a command names the cause its
    // evaluation found (the first requirement that does not hold); one that names none gets what the
    // host sees missing.
    struct Case {
        const char* token;
        const char* why;
    };
    const Case cases[] = {
        {"KyrCmd:SaveProject", "is disabled; the project has no folder of its own (no project is open)"},
        {"KyrCmd:ExportXML", "is disabled; the project has no folder of its own (no project is open)"},
        {"Sequence:OpenEditor", "is disabled; the host sees: nothing is selected"},
        {"Kyr:ViewTrackingDetails", "is disabled; the host sees: nothing is selected"},
        {"KyrCmd:HelpManual", "is disabled; no help document is installed; looked for "},
        {"KyrCmd:HelpQuick", "is disabled; no help document is installed; looked for "},
        {"KyrCmd:Record", "is disabled; no scanner is connected"},
        {"KyrCmd:Calibrate", "is disabled; no device is connected"},
        {"KyrCmd:WhiteBalanceHardwareCmd", "is disabled; no hand-held scanner is connected"},
        {"KyrCmd:CalibrationFormat", "is disabled; no hand-held scanner is connected"},
        {"KyrCmd:Flash", "is disabled; no hand-held scanner is connected"},
        {"KyrCmd:Stop", "is disabled; nothing runs to stop"},
        {"KyrCmd:ToggleRecordingViewMode", "is disabled; no recording runs"},
        {"KyrCmd:ToggleNavigationMode", "is disabled; no 3-D view is active"},
        {"KyrCmd:Blocked", "is disabled; it is a placeholder, never enabled"},
        {"KyrCmd:HelpCalibrateA4", "Asymmetric_Circles_Grid_5x3_A4.pdf is not installed"},
    };
    const auto dir = scratchFolder("command-failures");
    for (const Case& c : cases) {
        const auto result = runHost({"--run", c.token}, dir);
        EXPECT_EQ(result.exitCode, 1) << c.token;
        EXPECT_NE(result.err.find(std::string("--run ") + c.token + ": command '" + c.token + "'"), std::string::npos)
            << c.token << "\n" << result.err;
        EXPECT_NE(result.err.find(c.why), std::string::npos) << c.token << "\n" << result.err;
    }
}
