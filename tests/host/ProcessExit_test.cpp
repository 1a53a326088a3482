// The close the plug-in asks for after processing from a file: the host
// finishes the script's line, saves the project as at the end of a run and
// exits with success; the lines after it are not run.
#include "tests/support/HostProcess.h"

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

} // namespace

TEST(ProcessExit, TheHostClosesAfterTheLineThatAskedAndSavesTheProject)
{
    const auto dir = scratchFolder("process-exit");
    struct Case {
        const char* name;
        std::vector<std::string> startArguments;
        bool closes;
    };
    const Case cases[] = {
        {"asked to exit", {"-processExit", "-processRepeat=0"}, true},
        {"exit off", {"-processExit=false", "-processRepeat=0"}, false},
    };
    // Nothing is replayed with no rounds: the chosen file need not exist.
    writeFile(dir / "script.txt", "answer-files walk.qvr\nKyrCmd:ProcessFile\nKyrCmd:Main\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto project = dir / c.name;
        const auto log = dir / "host.log";
        std::filesystem::remove(log);
        std::vector<std::string> args = {"--project", project.string(), "--log", log.string(), "--script",
                                         (dir / "script.txt").string(), "--"};
        args.insert(args.end(), c.startArguments.begin(), c.startArguments.end());
        const auto result = runHost(args, dir);
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        const std::string text = readFile(log);
        EXPECT_TRUE(contains(text, "Command KyrCmd:ProcessFile: result 0")) << text;
        EXPECT_EQ(contains(result.out, "The main window was asked to close after " + (dir / "script.txt").string() +
                                           ":2; the host closes, 1 line not run"),
                  c.closes)
            << result.out;
        EXPECT_EQ(contains(text, "Command KyrCmd:Main: result"), !c.closes) << text;
        // Saved as at the end of any run, and shut down as the host does.
        EXPECT_TRUE(contains(text, "Project saved to ")) << text;
        EXPECT_TRUE(std::filesystem::exists(project / "project.kyrp"));
    }
}
