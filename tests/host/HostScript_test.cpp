// The host's script as a user's hands: lines refused before anything runs,
// the selection a command acts on, answers given ahead to the boxes to come,
// toolbar buttons and their states.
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

std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

} // namespace

// Every faulty line stops the run before the plug-in starts: exit 2, the
// file and line named, the lines before it not run.
TEST(HostScript, BadLinesAreRefusedWithTheirFileAndLineBeforeAnythingRuns)
{
    const auto dir = scratchFolder("script-bad-lines");
    struct Case {
        std::string line;
        std::string why;
    };
    const Case cases[] = {
        {"frobnicate Scans", "unknown verb 'frobnicate'"},
        {"No:SuchToken", "unknown command token 'No:SuchToken'"},
        {"press No:SuchButton", "unknown command token 'No:SuchButton'"},
        {"press", "'press' takes 1 word after it, found 0"},
        {"press KyrCmd:Main KyrCmd:Stop", "'press' takes 1 word after it, found 2"},
        {"open-view Scans Markers", "'open-view' takes 0 to 1 words after it, found 2"},
        {"properties", "'properties' takes 1 word after it, found 0"},
        {"answer", "'answer' takes 1 word after it, found 0"},
        {"answer maybe", "unknown answer 'maybe'"},
        {"answer Yes", "unknown answer 'Yes'"},
        {"answer-file", "'answer-file' takes 1 word after it, found 0"},
        {"answer-files", "'answer-files' takes at least 1 words after it, found 0"},
        {"answer-folder a b", "'answer-folder' takes 1 word after it, found 2"},
        {"answer-dialog DlgCalibration", "'answer-dialog' takes at least 2 words after it, found 1"},
        {"answer-dialog DlgCalibration 1000=5", "the dialog's answer ends with ok or cancel, not '1000=5'"},
        {"answer-dialog DlgCalibration 1000 ok", "'1000' is no CONTROL=VALUE"},
        {"answer-dialog DlgCalibration =5 ok", "'=5' is no CONTROL=VALUE"},
        {"dialog PropertyContainer", "'dialog' takes at least 2 words after it, found 1"},
        {"dialog PropertyContainer wave", "unknown dialog action 'wave'"},
        {"dialog PropertyContainer click", "'click' takes 1 word, found 0 (click CONTROL)"},
        {"dialog PropertyContainer type 1000", "'type' takes 2 words, found 1"},
        {"dialog PropertyContainer check 1000 maybe", "check takes on or off, not 'maybe'"},
        {"dialog PropertyContainer slide 1000 far", "slide takes a whole number, not 'far'"},
        {"dialog PropertyContainer select-rows 1000 2", "'select-rows' takes 3 words, found 2"},
        {"dialog PropertyContainer ok now", "'ok' takes 0 words, found 1"},
        {"select \"Scans/Seq 1", "unbalanced quote"},
        {"select \"\"", "an empty path names nothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto script = dir / "bad.txt";
        // A line that would run and be seen comes first: it must not run.
        writeFile(script, "# a user's script\nKyrCmd:Main\n\n" + c.line + "  # the faulty line\n");
        const auto log = dir / "bad.log";
        std::filesystem::remove(log);
        const auto result = runHost({"--log", log.string(), "--script", script.string()}, dir);
        EXPECT_EQ(result.exitCode, 2) << result.out << result.err;
        EXPECT_TRUE(contains(result.err, script.string() + ":4: " + c.why)) << result.err;
        EXPECT_FALSE(contains(readFile(log), "library attached"));
        EXPECT_FALSE(contains(result.out, "Selected"));
    }
    // One line of --run is one script line.
    const auto result = runHost({"--run", "KyrCmd:Main", "--run", "answer perhaps"}, dir);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(contains(result.err, "--run answer perhaps: unknown answer 'perhaps'")) << result.err;
}

// A command acts on what is selected when it runs: selecting by path, by name
// and nothing; a path that names no object stops the run at its line.
TEST(HostScript, TheSelectionIsWhatTheCommandActsOn)
{
    const auto dir = scratchFolder("script-selection");
    const auto project = dir / "project";
    {
        HostTest::SavedProject saved(project, false);
        ASSERT_EQ(saved.written, 0);
    }
    const auto xml = project / "XML" / "Scan-01.xml";
    struct Case {
        const char* name;
        std::string script;
        int exitCode;
        bool exported;
        std::string said;  // on stdout, or stderr when the run fails
    };
    const Case cases[] = {
        {"by path", "select \"Scans/Scan-01\"\nKyrCmd:ExportXML\n", 0, true, "Selected: Scans/Scan-01"},
        {"by name", "select Scan-01\nKyrCmd:ExportXML\n", 0, true, "Selected: Scans/Scan-01"},
        {"replaced by nothing", "select Scan-01\nselect\nKyrCmd:ExportXML\n", 0, false, "Selected: nothing"},
        // A command over sequences takes the selected sequences themselves, not what a folder holds.
        {"the folder that holds it", "select Scans\nKyrCmd:ExportXML\n", 0, false, "Selected: Scans"},
        {"it and its folder, exported once", "select Scans Scan-01\nKyrCmd:ExportXML\n", 0, true,
         "Selected: Scans, Scans/Scan-01"},
        {"no such object", "select \"Scans/Scan-02\"\nKyrCmd:ExportXML\n", 1, false,
         "script.txt:1: the project has no \"Scans/Scan-02\": \"Scans\" holds no object named \"Scan-02\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(project / "XML");
        writeFile(dir / "script.txt", c.script);
        const auto result = runHost({"--project", project.string(), "--script", (dir / "script.txt").string()}, dir);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
        EXPECT_EQ(std::filesystem::exists(xml), c.exported);
        EXPECT_FALSE(std::filesystem::exists(project / "XML" / "Scan-01_2.xml")) << "exported twice";
        EXPECT_TRUE(contains(c.exitCode == 0 ? result.out : result.err, c.said)) << result.out << result.err;
    }
}

// A command the host finds disabled is refused with the cause it found
// missing; the same command runs once the selection holds what it acts on.
TEST(HostScript, ADisabledCommandIsRefusedNamingWhatIsMissing)
{
    const auto dir = scratchFolder("script-disabled");
    const auto project = dir / "project";
    {
        HostTest::SavedProject saved(project, false);
        ASSERT_EQ(saved.written, 0);
    }
    struct Case {
        std::string script;
        int exitCode;
        std::string said;
    };
    const Case cases[] = {
        {"KyrCmd:DetectRingMarker\n", 1,
         "script.txt:1: command 'KyrCmd:DetectRingMarker' is disabled; nothing is selected"},
        {"select Scan-01\nKyrCmd:DetectRingMarker\n", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        writeFile(dir / "script.txt", c.script);
        const auto log = dir / "host.log";
        const auto result =
            runHost({"--project", project.string(), "--log", log.string(), "--script", (dir / "script.txt").string()}, dir);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
        EXPECT_TRUE(contains(result.err, c.said)) << result.err;
        EXPECT_EQ(contains(readFile(log), "Command KyrCmd:DetectRingMarker: result 0"), c.exitCode == 0);
    }
}

// Answers wait in script order for the box they answer; one left over is a
// user's expectation the run did not meet.
TEST(HostScript, AnswersAreTakenByTheNextBoxOfTheirKind)
{
    const auto dir = scratchFolder("script-answers");
    const auto reports = dir / "reports";
    writeFile(reports / "station" / "FQCReport.attr", "");
    std::filesystem::create_directories(dir / "data" / "CalibrationDataOV");
    struct Case {
        const char* name;
        std::string script;
        int exitCode;
        bool reportWritten;
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {"the folder chooser takes the folder answer",
         "answer-folder \"" + reports.string() + "\"\nKyrCmd:FQCReport\n", 0, true,
         {"Folder chooser \"Select FQC Folder\" (answered " + reports.string() + ", ", "script.txt:1)"}},
        {"a folder answer skips the question answer before it",
         "answer yes\nanswer-folder " + reports.string() + "\nKyrCmd:FQCReport\n", 1, true,
         {"script.txt:1: the answer was not used: no question came after it"}},
        {"no answer: Cancel", "KyrCmd:FQCReport\n", 0, false, {}},
        {"unused answers are all reported",
         "answer-file a.ply\nanswer-dialog DlgCalibration ok\nKyrCmd:Main\n", 1, false,
         {"script.txt:1: the answer was not used: no file chooser came after it",
          "script.txt:2: the answer was not used: no dialog DlgCalibration came after it"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(reports / "FQCReport.txt");
        writeFile(dir / "script.txt", c.script);
        const auto result = runHost({"--script", (dir / "script.txt").string()}, dir);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
        EXPECT_EQ(std::filesystem::exists(reports / "FQCReport.txt"), c.reportWritten) << result.out << result.err;
        for (const std::string& part : c.said)
            EXPECT_TRUE(contains(result.out + result.err, part)) << part << "\n" << result.out << result.err;
    }
}

// The open dialog for several recordings takes every path of its answer, a
// quoted one with its blank, each made absolute as a chooser gives it.
TEST(HostScript, TheMultiFileOpenDialogTakesEveryPath)
{
    const auto dir = scratchFolder("script-files");
    writeFile(dir / "script.txt", "answer-files a.qvr \"walk 2.qvr\"\nKyrCmd:ProcessFile\n");
    const auto log = dir / "host.log";
    const auto result = runHost(
        {"--project", (dir / "project").string(), "--log", log.string(), "--script", (dir / "script.txt").string()}, dir, dir);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_TRUE(contains(result.out, "answered 2 files, ")) << result.out;
    const std::string text = readFile(log);
    for (const auto& file : {dir / "a.qvr", dir / "walk 2.qvr"})
        EXPECT_TRUE(contains(text, "processing file " + file.lexically_normal().string())) << file << "\n" << text;
}

// A pressed button runs its command, then the toolbars show each button's
// state as the host evaluates it: the view toggle shows pressed only while
// its view is on.
TEST(HostScript, PressPrintsTheToolbarStates)
{
    const auto dir = scratchFolder("script-press");
    writeFile(dir / "script.txt", "press KyrCmd:Main\nopen-view\npress KyrCmd:Main\n");
    const auto result = runHost({"--project", (dir / "project").string(), "--script", (dir / "script.txt").string()}, dir);
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(count(result.out, "toolbar 52135 \"Orvandine Toolbar\": "), 2u) << result.out;
    EXPECT_TRUE(contains(result.out, "KyrCmd:CloseProject enabled")) << result.out;
    EXPECT_TRUE(contains(result.out, "KyrCmd:Record disabled not pressed")) << result.out;
    EXPECT_TRUE(contains(result.out, "3-D view of / opened, the active view")) << result.out;
    EXPECT_EQ(count(result.out, "button KyrCmd:Main: enabled"), 2u) << result.out;
}

// The object's properties open its property sheet; the script types into a
// page as a user does and OK writes it back, Cancel leaves the object as it was.
TEST(HostScript, PropertyPagesAreEditedAsAUserDoes)
{
    const auto dir = scratchFolder("script-properties");
    const auto project = dir / "project";
    {
        HostTest::SavedProject saved(project, false);
        ASSERT_EQ(saved.written, 0);
    }
    const std::string moved = " 0.75 0 0 1 </value>";  // the transform's x offset, as the project file keeps it
    struct Case {
        const char* name;
        std::string script;
        int exitCode;
        bool movedAfter;
        std::string said;
    };
    const Case cases[] = {
        {"OK writes the page back",
         "properties Scan-01\ndialog DlgTransform type 30104 0.75\ndialog PropertyContainer ok\n", 0, true,
         "Properties of Scans/Scan-01: dialog PropertyContainer, pages SequencePreviewPage"},
        {"Cancel leaves it", "properties Scan-01\ndialog DlgTransform type 30104 0.75\ndialog PropertyContainer cancel\n",
         0, false, "DlgTransform \"Transformation\""},
        {"a page's own apply, by the label of its field",
         "properties \"Scans/Scan-01\"\ndialog DlgGeneralPropsExt type \"Name\" Walk\ndialog DlgGeneralPropsExt apply\n"
         "dialog PropertyContainer cancel\nselect Walk\n",
         0, false, "Selected: Scans/Walk"},
        {"no such control", "properties Scan-01\ndialog DlgTransform type \"Height\" 3\n", 1, false,
         "script.txt:2: DlgTransform: type: it has no control labelled \"Height\""},
        {"no dialog open", "dialog PropertyContainer ok\n", 1, false,
         "script.txt:1: no dialog or page PropertyContainer is open (none is)"},
        {"closed with its dialog", "properties Scan-01\ndialog PropertyContainer cancel\ndialog DlgTransform apply\n", 1,
         false, "script.txt:3: no dialog or page DlgTransform is open"},
    };
    const std::string original = readFile(project / "project.kyrp");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(project / "project.kyrp", original);
        writeFile(dir / "script.txt", c.script);
        const auto result = runHost({"--project", project.string(), "--script", (dir / "script.txt").string()}, dir);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
        EXPECT_TRUE(contains(result.out + result.err, c.said)) << result.out << result.err;
        if (c.exitCode == 0) {
            EXPECT_EQ(contains(readFile(project / "project.kyrp"), moved), c.movedAfter);
        }
    }
}

// A command that works in a 3-D view is disabled until one is the active view.
TEST(HostScript, OpenViewMakesTheActiveViewCommandsWorkIn)
{
    const auto dir = scratchFolder("script-view");
    struct Case {
        std::string script;
        int exitCode;
        std::string said;
    };
    const Case cases[] = {
        {"KyrCmd:ToggleNavigationMode\n", 1,
         "script.txt:1: command 'KyrCmd:ToggleNavigationMode' is disabled; no 3-D view is active"},
        {"open-view\nKyrCmd:ToggleNavigationMode\n", 0, "3-D view of / opened, the active view"},
        {"open-view \"Scans\"\n", 1, "script.txt:1: no object of the project is named \"Scans\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        writeFile(dir / "script.txt", c.script);
        const auto log = dir / "host.log";
        const auto result =
            runHost({"--project", (dir / "project").string(), "--log", log.string(), "--script", (dir / "script.txt").string()}, dir);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
        EXPECT_TRUE(contains(result.out + result.err, c.said)) << result.out << result.err;
        EXPECT_EQ(contains(readFile(log), "Command KyrCmd:ToggleNavigationMode: result 0"), c.exitCode == 0);
    }
}

// The plate number dialog of the calibration run, answered ahead: the
// number typed into the field its label names, then the question for the
// missing plate file and the file chooser that delivers it. The plate file is
// copied under its number into the plates' folder.
TEST(HostScript, AModalDialogAndTheBoxesItOpensTakeTheirAnswers)
{
    const auto dir = scratchFolder("script-dialog");
    const auto delivered = dir / "delivered.cpd";
    writeFile(delivered, "plate 12345\n");
    const auto plate = dir / "data" / "CalibrationPlates" / "00012345.cpd";
    struct Case {
        const char* name;
        std::string answers;
        int exitCode;
        bool copied;
        std::string said;
    };
    const Case cases[] = {
        {"number, question, file",
         "answer-dialog dlgcalibration \"Enter Calibration Plate Number\"=12345 ok\nanswer ok\nanswer-file delivered.cpd\n", 0,
         true, "Dialog DlgCalibration (answered OK, "},
        {"the control by its id", "answer-dialog DlgCalibration 37200=12345 ok\nanswer ok\nanswer-file delivered.cpd\n", 0,
         true, "File chooser"},
        {"the question cancelled", "answer-dialog DlgCalibration 37200=12345 ok\nanswer cancel\n", 0, false,
         "Question (answered Cancel, "},
        {"Yes on an OK/Cancel question", "answer-dialog DlgCalibration 37200=12345 ok\nanswer yes\n", 1, false,
         "script.txt:2: the question has no Yes button, it was closed with Cancel"},
        {"a control the dialog lacks", "answer-dialog DlgCalibration \"Serial\"=7 ok\n", 1, false,
         "script.txt:1: dialog DlgCalibration: Serial=7: it has no control labelled \"Serial\"; the dialog was cancelled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(plate);
        writeFile(dir / "script.txt", c.answers + "Kyr:CalibrateMode2\n");
        const auto result =
            runHost({"--script", (dir / "script.txt").string(), "--", "-DonotShowCalibManualDialog"}, dir, dir);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
        EXPECT_EQ(std::filesystem::exists(plate), c.copied) << result.out << result.err;
        if (c.copied) {
            EXPECT_EQ(readFile(plate), "plate 12345\n");
        }
        EXPECT_TRUE(contains(result.out + result.err, c.said)) << result.out << result.err;
    }
}
