/*
 * Runs real system programs through Shell::run and checks the output, exit code and signal it
 * reports. The programs are named by absolute path, and the expected results rest on their usual
 * Linux behaviour, such as ls returning 2 for a missing argument.
 */
#include "Shell/Process.h"

#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace fs = std::filesystem;

TEST(ProcessRun, ArgumentsReachTheProgramAsTheyAreWithoutAShell)
{
    scratch_test::ScratchFolder scratch("process");
    const fs::path here = fs::current_path();
    // If a shell did run the words, its touch would create x, y or z in this folder. The working
    // directory belongs to the whole process, so it is restored before the first ASSERT can leave
    // the test.
    fs::current_path(scratch.path());
    const std::vector<std::string> words{"$(touch x)", "`touch y`", "a; touch z", "\"quoted\" 'single'", "|&<>", ""};
    const Shell::RunResult echo = Shell::run("/bin/echo", words);
    fs::current_path(here);
    ASSERT_TRUE(echo.succeeded());
    // echo puts one space between arguments, so the empty last word shows as the space before the
    // newline.
    EXPECT_EQ(echo.output, "$(touch x) `touch y` a; touch z \"quoted\" 'single' |&<> \n");
    for (const char* name : {"x", "y", "z"}) EXPECT_FALSE(fs::exists(scratch.path() / name)) << name;
}

TEST(ProcessRun, ExitStatusOutputAndFailuresAreReported)
{
    struct Case {
        const char* program;
        std::vector<std::string> arguments;
        bool started;
        int exitCode;
    };
    const Case cases[] = {
        {"/bin/true", {}, true, 0},
        {"/bin/false", {}, true, 1},
        {"/bin/ls", {"/no/such/folder/at/all"}, true, 2},
        {"/no/such/program", {}, false, -1},
        {"/etc/hostname", {}, false, -1},  // not executable
        {"/tmp", {}, false, -1},           // a folder
    };
    for (const Case& c : cases) {
        const Shell::RunResult r = Shell::run(c.program, c.arguments);
        EXPECT_EQ(r.started, c.started) << c.program;
        EXPECT_EQ(r.exitCode, c.exitCode) << c.program;
        EXPECT_EQ(r.succeeded(), c.exitCode == 0 && c.started) << c.program;
    }
    // Standard error is collected with standard output.
    const Shell::RunResult ls = Shell::run("/bin/ls", {"/no/such/folder/at/all"});
    EXPECT_NE(ls.output.find("/no/such/folder/at/all"), std::string::npos) << ls.output;
    // Standard input is empty: a reader ends at once.
    EXPECT_TRUE(Shell::run("/bin/cat", {}).succeeded());
}

TEST(ProcessRun, AProgramPastItsTimeIsKilled)
{
    const auto start = std::chrono::steady_clock::now();
    const Shell::RunResult r = Shell::run("/bin/sleep", {"30"}, std::chrono::milliseconds(200));
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.timedOut);
    EXPECT_FALSE(r.succeeded());
    EXPECT_EQ(r.signal, SIGKILL);
    // Ten seconds leaves room for a slow machine yet stays well below the 30 that waiting for
    // sleep to finish would take.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}
