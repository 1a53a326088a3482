// "KyrCmd:Record" from a script, as a user presses F5: with a device
// connected the line is done once the recording runs, and a later line (the
// stop, F5 again) ends it; the host stops a recording the script left running
// as it closes; without a device the button is refused with the cause the
// command found.
#include "tests/support/HostProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using HostTest::readFile;
using HostTest::runHost;
using HostTest::scratchFolder;
using HostTest::writeFile;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Where `part` is in `text`; npos when it is not.
std::size_t at(const std::string& text, const std::string& part) { return text.find(part); }

} // namespace

TEST(RecordFromScript, ARecordingRunsUntilALaterLineOrTheHostsCloseStopsIt)
{
    struct Case {
        const char* name;
        std::string script;
        std::string stoppedBy; // the log line of the script that stops the recording
    };
    const Case cases[] = {
        {"record, then stop", "KyrCmd:Record\nKyrCmd:Stop\n", "script.txt:2: KyrCmd:Stop"},
        {"record pressed twice", "KyrCmd:Record\npress KyrCmd:Record\n", "script.txt:2: press"},
        {"a view change while it records, then stop",
         "KyrCmd:Record\nKyrCmd:ToggleRecordingViewMode\nKyrCmd:Stop\n", "script.txt:3: KyrCmd:Stop"},
        {"left running", "KyrCmd:Record\n", "script end: a recording runs, stopped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto dir = scratchFolder("record-script");
        writeFile(dir / "script.txt", c.script);
        const auto log = dir / "host.log";
        const auto result = runHost({"--project", (dir / "project").string(), "--device", "depth-camera", "--log",
                                     log.string(), "--script", (dir / "script.txt").string()},
                                    dir);
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        EXPECT_TRUE(contains(result.out, "script.txt:1: KyrCmd:Record: a recording runs; a later line stops it"))
            << result.out;
        const std::string text = readFile(log);
        // It recorded from the device, and the stop came from the line meant for it.
        const std::size_t recording = at(text, "MainVideoLoop::loop\tRecording to ");
        const std::size_t stop = at(text, c.stoppedBy);
        const std::size_t stopped = at(text, "Stopped because Capture stopped by user.");
        ASSERT_NE(recording, std::string::npos) << text;
        ASSERT_NE(stop, std::string::npos) << text;
        ASSERT_NE(stopped, std::string::npos) << text;
        EXPECT_LT(stop, stopped) << text;
        // The rest of the recording's chain ran before the exit: the project was committed after the stop.
        EXPECT_NE(text.find("Project committed to", stopped), std::string::npos) << text;
        EXPECT_EQ(contains(result.out, "The script ended while a recording runs: the host stops it"),
                  c.script == "KyrCmd:Record\n")
            << result.out;
    }
}

TEST(RecordFromScript, WithoutADeviceTheButtonIsRefusedWithItsCause)
{
    const auto dir = scratchFolder("record-script-none");
    writeFile(dir / "script.txt", "KyrCmd:Record\n");
    const auto log = dir / "host.log";
    const auto result = runHost(
        {"--project", (dir / "project").string(), "--log", log.string(), "--script", (dir / "script.txt").string()}, dir);
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    EXPECT_TRUE(contains(result.err, "script.txt:1: command 'KyrCmd:Record' is disabled; no scanner is connected"))
        << result.err;
    EXPECT_FALSE(contains(readFile(log), "Recording to ")) << "nothing recorded";
}
