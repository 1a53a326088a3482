// Every command of the plug-in's command table, driven as a user would: a
// project with a sequence, the sequence (or one of its frames) selected and a
// 3-D view active. None answers that it is not available; the two blocked
// placeholders are left out, they are never enabled.
#include "tests/support/HostProcess.h"
#include "tests/support/SavedProject.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using HostTest::readFile;
using HostTest::runHost;
using HostTest::scratchFolder;
using HostTest::writeFile;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The tokens of the command table that have a command object, in table order.
const std::vector<std::string>& tableTokens()
{
    static const std::vector<std::string> tokens = {
        "KyrCmd:Record", "KyrCmd:Stop", "KyrCmd:ResetSenor", "KyrCmd:Process", "KyrCmd:ProcessScan",
        "KyrCmd:ProcessFile", "KyrCmd:ProcessReplay", "KyrCmd:ProcessRegister", "KyrCmd:ProcessColor",
        "KyrCmd:ProcessStrayPoints", "KyrCmd:ProcessCloud", "KyrCmd:DetectRingMarker", "KyrCmd:FrameDetails",
        "KyrCmd:PreprocessQVR", "KyrCmd:GetFramesOfQVR", "KyrCmd:ColorizeAllByFrame", "KyrCmd:ExportCloud",
        "KyrCmd:ExportMesh", "KyrCmd:ExportXML", "KyrCmd:LoadScan", "KyrCmd:CloseProject", "KyrCmd:SaveProject",
        "KyrCmd:EasyReg", "KyrCmd:Calibrate", "KyrCmd:CalibrationStoreUser", "KyrCmd:CalibrationRestoreUser",
        "KyrCmd:CalibrationDeleteUser", "KyrCmd:CalibrationStoreFactory", "KyrCmd:CalibrationRestoreFactory",
        "KyrCmd:CalibrationDeleteFactory", "KyrCmd:CalibrationFormat", "KyrCmd:EepromViewer",
        "KyrCmd:WhiteBalanceHardwareCmd", "KyrCmd:Flash", "KyrCmd:CameraType", "KyrCmd:FinalQualityCheck",
        "KyrCmd:FQCReport", "KyrCmd:Create3dView", "KyrCmd:BrushSelector", "KyrCmd:Main", "KyrCmd:PointSize",
        "KyrCmd:ToggleNavigationMode", "KyrCmd:ToggleRecordingViewMode", "KyrCmd:ViewAll",
        "KyrCmd:CreateClippingBox", "KyrCmd:AlignToUpside", "KyrCmd:MeasureBetweenPoints",
        "KyrCmd:SetRotationPoint", "KyrCmd:ManualWhiteBalancing", "KyrCmd:QuarnUI", "KyrCmd:TolvaneUI",
        "KyrCmd:HelpManual", "KyrCmd:HelpQuick", "KyrCmd:HelpCalibrate", "KyrCmd:HelpContext",
        "KyrCmd:HelpCalibrateA4", "KyrCmd:HelpCalibrateUSLetter", "Sequence:OpenSplitter", "Sequence:OpenEditor",
        "KyrCmd:Options", "KyrCmd:OptionsContext", "KyrCmd:CreateVirtualScans", "KyrCmd:CreateMesh",
        "KyrCmd:DensifyPoints", "Kyr:OrvandineButtonClick", "Kyr:OrvandineButtonPress", "Kyr:Skip", "Kyr:Snapshot",
        "Kyr:ToggleView", "Kyr:ShowDots", "Kyr:ViewTrackingDetails", "Kyr:CalibrateDevice", "Kyr:CalibrateMode0",
        "Kyr:CalibrateMode1", "Kyr:CalibrateMode2", "Kyr:CalibrateMode3", "Kyr:CalibrateMode4",
        "KyrCmd:FocusAdjustmentView", "KyrCmd:DblModeTest", "KyrCmd:DblModeTestKeepPower",
    };
    return tokens;
}

// What a user does before the command: selects a frame for the command over
// frames, else the sequence; opens a 3-D view; has the files ready to choose.
std::string scriptFor(const std::string& token)
{
    const bool overFrames = token == "KyrCmd:ColorizeAllByFrame";
    const bool choosesFiles = token == "KyrCmd:ProcessFile" || token == "KyrCmd:PreprocessQVR" || token == "KyrCmd:GetFramesOfQVR";
    return std::string("select ") + (overFrames ? "\"Scans/Scan-01/Frames/1\"" : "\"Scans/Scan-01\"") + "\nopen-view\n" +
           (choosesFiles ? "answer-files walk.qvr\n" : "") + token + "\n";
}

} // namespace

TEST(CommandTable, NoCommandAnswersThatItIsNotAvailable)
{
    const auto dir = scratchFolder("command-table");
    const auto saved = dir / "saved";
    {
        HostTest::SavedProject project(saved, false);
        ASSERT_EQ(project.written, 0);
    }
    std::filesystem::create_directories(dir / "data" / "CalibrationDataOV");
    std::vector<std::string> notAvailable;
    const auto drive = [&](const std::string& token, bool scanner) {
        SCOPED_TRACE(token + (scanner ? " with a scanner" : ""));
        // Each command on a fresh copy of the project: one that closes or edits it leaves the next its own.
        const auto project = dir / "project";
        std::filesystem::remove_all(project);
        std::filesystem::copy(saved, project, std::filesystem::copy_options::recursive);
        writeFile(dir / "script.txt", scriptFor(token));
        const auto log = dir / "host.log";
        std::filesystem::remove(log);
        std::vector<std::string> args = {"--project", project.string(), "--log", log.string(), "--export-cloud",
                                         (dir / "cloud.ply").string(), "--script", (dir / "script.txt").string()};
        if (scanner) args.insert(args.end(), {"--device", "depth-camera"});
        const auto result = runHost(args, dir, dir);
        const std::string said = result.out + result.err + readFile(log);
        EXPECT_FALSE(contains(said, "unknown command token")) << result.err;
        if (contains(said, "not available")) notAvailable.push_back(token + (scanner ? " (with a scanner)" : ""));
        EXPECT_FALSE(contains(said, "not available")) << result.out << result.err;
    };
    for (const std::string& token : tableTokens()) drive(token, false);
    // The scanner's commands once a scanner is plugged in (a recording runs until the host
    // stops it as it closes).
    for (const char* token :
         {"KyrCmd:Record", "KyrCmd:ResetSenor", "KyrCmd:Calibrate", "KyrCmd:CalibrationStoreUser", "KyrCmd:CalibrationRestoreUser",
          "KyrCmd:CalibrationDeleteUser", "KyrCmd:CalibrationFormat", "KyrCmd:EepromViewer",
          "KyrCmd:WhiteBalanceHardwareCmd", "KyrCmd:Flash", "KyrCmd:CameraType", "KyrCmd:EasyReg",
          "Kyr:OrvandineButtonClick", "Kyr:OrvandineButtonPress", "Kyr:Skip", "Kyr:Snapshot", "Kyr:CalibrateDevice",
          "Kyr:CalibrateMode0", "KyrCmd:FocusAdjustmentView", "KyrCmd:DblModeTest", "KyrCmd:DblModeTestKeepPower"})
        drive(token, true);
    std::string list;
    for (const std::string& token : notAvailable) list += " " + token;
    EXPECT_TRUE(notAvailable.empty()) << "not available:" << list;
}
