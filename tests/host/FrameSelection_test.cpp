// A sequence's frames as a script picks them: by their place in the frames
// folder, and the command over selected frames acting on them.
#include "tests/support/HostProcess.h"
#include "tests/support/SavedProject.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using HostTest::readFile;
using HostTest::runHost;
using HostTest::scratchFolder;
using HostTest::writeFile;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

} // namespace

// All cases share one saved project of three frames; each runs its script in a new host process
// and is judged by exit code, output and log.
TEST(FrameSelection, FramesAreSelectedByTheirPlaceAndColourByFrameActsOnThem)
{
    const auto dir = scratchFolder("script-frames");
    const auto project = dir / "project";
    {
        // The block ends before the first host starts, so the hosts work from the files on disk.
        HostTest::SavedProject saved(project, false);
        ASSERT_EQ(saved.written, 0);
    }
    struct Case {
        const char* name;
        std::string script;
        int exitCode;
        std::string said;      // on stdout, or stderr when the run fails
        std::string colouring; // in the host log; empty: no colouring ran
    };
    // Places count from 1, so with three frames both 4 and 0 are refused. A leading slash in a
    // path is accepted, and the echo shows the path without it.
    const Case cases[] = {
        {"one frame", "select \"Scans/Scan-01/Frames/2\"\nopen-view\nKyrCmd:ColorizeAllByFrame\n", 0,
         "Selected: Scans/Scan-01/Frames/2", " start colorization from 1 frames"},
        {"two frames, the first and the last", "select \"Scans/Scan-01/Frames/1\" \"/Scans/Scan-01/Frames/3\"\nopen-view\n"
         "KyrCmd:ColorizeAllByFrame\n",
         0, "Selected: Scans/Scan-01/Frames/1, Scans/Scan-01/Frames/3", " start colorization from 2 frames"},
        {"past the last frame", "select \"Scans/Scan-01/Frames/4\"\nopen-view\nKyrCmd:ColorizeAllByFrame\n", 1,
         "script.txt:1: the project has no \"Scans/Scan-01/Frames/4\": \"Scans/Scan-01/Frames\" holds no object named \"4\"",
         ""},
        {"no place 0", "select \"Scans/Scan-01/Frames/0\"\n", 1, "holds no object named \"0\"", ""},
        {"nothing selected: nothing to colour from", "open-view\nKyrCmd:ColorizeAllByFrame\n", 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir / "script.txt", c.script);
        const auto log = dir / "host.log";
        // The folder is emptied only once, before the loop. Without this removal, a run that wrote
        // no log would be judged by the previous case's; a missing log reads as empty text.
        std::filesystem::remove(log);
        const auto result =
            runHost({"--project", project.string(), "--log", log.string(), "--script", (dir / "script.txt").string()}, dir);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
        // An empty `said` is found in any text, so the last case rests on its exit code and the
        // log.
        EXPECT_TRUE(contains(c.exitCode == 0 ? result.out : result.err, c.said)) << result.out << result.err;
        const std::string text = readFile(log);
        // The text searched for is the part common to both expected messages, so a colouring from
        // any number of frames fails the case.
        if (c.colouring.empty())
            EXPECT_FALSE(contains(text, " start colorization")) << text;
        else
            EXPECT_TRUE(contains(text, c.colouring)) << text;
    }
}
