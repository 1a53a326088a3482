// The host processing a real recording from its command line, and what a
// kill at any moment of a run leaves: a host process runs "KyrCmd:ProcessFile"
// from --run and --script and ends with the recording's frames and cloud in
// the project; runs killed (SIGKILL) at eleven moments, each found by a line
// of the host log, reopen in a fresh host with everything the last commit
// held.
#include "sim/scanner/SimRecorder.h"
#include "sim/scoring/PlyCloud.h"
#include "tests/support/HostProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using HostTest::readFile;
using HostTest::Result;
using HostTest::RunningHost;
using HostTest::runHost;
using HostTest::scratchFolder;

namespace {

// The recording and the folder the hosts run in: its "calibration" folder
// holds the recorded rig's calibration, where a replay looks for it.
class RecordingRuns : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_folder = fs::path(::testing::TempDir()) / ("kyr-RecordingRuns-" + std::to_string(::getpid()));
        fs::remove_all(s_folder);
        KyrSim::RecordingPlan plan;
        plan.path.frames = 12;
        plan.path.swingDeg = 0.0; // a loop of 12 frames has no room for the fast swing
        const KyrSim::RecordingFiles files = KyrSim::writeRecording(plan, s_folder / "recording", "take");
        s_recording = files.recording;
        fs::create_directories(s_folder / "calibration");
        fs::copy_file(files.calibration, s_folder / "calibration" / files.calibration.filename());
    }
    static void TearDownTestSuite() { fs::remove_all(s_folder); }

    // The host processing the recording in `project` with the tokens from
    // --run or from a script; started, not awaited.
    static std::vector<std::string> processArgs(const fs::path& project, const fs::path& scratch, bool script)
    {
        std::vector<std::string> args{"--project", project.string(), "--log", (scratch / "host.log").string(),
                                      "--export-cloud", (project / "cloud.ply").string()};
        const std::vector<std::string> tokens{"KyrCmd:ProcessFile", "KyrCmd:ExportCloud", "KyrCmd:SaveProject"};
        if (script) {
            std::string text = "# process a recording\n";
            for (const auto& t : tokens) text += t + "\n";
            HostTest::writeFile(scratch / "process.txt", text);
            args.insert(args.end(), {"--script", (scratch / "process.txt").string()});
        } else {
            for (const auto& t : tokens) args.insert(args.end(), {"--run", t});
        }
        args.insert(args.end(), {"--", "-inputReplayFromFile=" + s_recording.string()});
        return args;
    }

    // A fresh host that opens the project and lists its scans.
    static Result reopen(const fs::path& project, const fs::path& scratch)
    {
        return runHost({"--project", project.string(), "--list-scans"}, scratch, s_folder);
    }

    static fs::path s_folder;
    static fs::path s_recording;
};

fs::path RecordingRuns::s_folder;
fs::path RecordingRuns::s_recording;

// The listing of --list-scans, comparable between runs: each scan's size and
// digest, without its name (which holds fresh identifiers); a point cloud's
// digest depends on the order its parallel build merged the frames in, so a
// cloud gives its size alone.
std::vector<std::string> scansOf(const std::string& listing)
{
    static const std::regex line(R"(^scan (\S+) \S+ (\d+x\d+) ([0-9a-f]{16})$)");
    std::vector<std::string> scans;
    std::istringstream in(listing);
    for (std::string text; std::getline(in, text);) {
        std::smatch m;
        if (!std::regex_match(text, m, line)) continue;
        const bool frame = m[1].str().rfind("Frame_", 0) == 0;
        scans.push_back(frame ? "frame " + m[2].str() + " " + m[3].str() : "cloud " + m[2].str());
    }
    std::sort(scans.begin(), scans.end());
    return scans;
}

int count(const std::string& text, const std::string& part)
{
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Waits until the host log holds `line` `times` times (true) or the host
// ended (false); the moment is the log's, not a time.
bool waitForLogLine(RunningHost& host, const fs::path& log, const std::string& line, int times)
{
    for (;;) {
        if (count(readFile(log), line) >= times) return true;
        if (!host.running()) return count(readFile(log), line) >= times;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

TEST_F(RecordingRuns, ProcessFileFromRunOrScriptEndsWithTheFramesAndTheCloud)
{
    std::vector<std::string> first;
    for (const bool script : {false, true}) {
        SCOPED_TRACE(script ? "--script" : "--run");
        const fs::path dir = scratchFolder(script ? "script" : "run");
        const fs::path project = dir / "project";
        const Result result = RunningHost(processArgs(project, dir, script), dir, s_folder).wait();
        ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
        // The export came after the processing: it found the frames' scans and the cloud.
        std::smatch exported;
        ASSERT_TRUE(std::regex_search(result.out, exported, std::regex(R"(Exported (\d+) points of (\d+) scans)")))
            << result.out;
        EXPECT_GT(std::stoi(exported[1]), 10000);
        EXPECT_EQ(sim::readPlyCloud(project / "cloud.ply").points.size(), std::stoul(exported[1]));
        const std::string log = readFile(dir / "host.log");
        EXPECT_EQ(count(log, "Project committed to"), 2) << "the processing's commit and the saving's";

        const Result listed = reopen(project, dir);
        ASSERT_EQ(listed.exitCode, 0) << listed.err;
        EXPECT_EQ(listed.err.find("warning"), std::string::npos) << listed.err;
        const std::vector<std::string> scans = scansOf(listed.out);
        EXPECT_GE(std::count_if(scans.begin(), scans.end(), [](const std::string& s) { return s.rfind("frame", 0) == 0; }), 5)
            << listed.out;
        EXPECT_EQ(std::count_if(scans.begin(), scans.end(), [](const std::string& s) { return s.rfind("cloud", 0) == 0; }), 1)
            << listed.out;
        if (first.empty())
            first = scans;
        else
            EXPECT_EQ(scans, first) << "a script gives what --run gives";
    }
}

// A recording whose scanner's calibration file cannot be read is refused with
// the file and the cause, and nothing of it reaches the project.
TEST_F(RecordingRuns, ARecordingWhoseCalibrationCannotBeReadIsRefusedAndLeavesNothing)
{
    const fs::path calibration = fs::directory_iterator(s_folder / "calibration")->path();
    const std::string whole = readFile(calibration);
    struct Case {
        const char* what;
        std::optional<std::string> content;  // none: no file
        const char* cause;
    };
    for (const Case& c : {Case{"missing", std::nullopt, "it is missing"}, Case{"empty", std::string(), "it is empty"},
                          Case{"zeroed", std::string(whole.size(), '\0'), "it is not a whole calibration file"},
                          Case{"halved", whole.substr(0, whole.size() / 2), "it is not a whole calibration file"}}) {
        SCOPED_TRACE(c.what);
        const fs::path dir = scratchFolder(std::string("calibration-") + c.what);
        const fs::path file = dir / "calibration" / calibration.filename();
        if (c.content) HostTest::writeFile(file, *c.content);
        const fs::path project = dir / "project";
        const Result result = runHost({"--project", project.string(), "--run", "KyrCmd:ProcessFile", "--",
                                       "-inputReplayFromFile=" + s_recording.string()},
                                      dir, dir);
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_NE(result.err.find("error 0x9808: Loading of capture file " + s_recording.string() + " failed"),
                  std::string::npos)
            << result.err;
        EXPECT_NE(result.err.find("the calibration file calibration/" + calibration.filename().string() +
                                  " cannot be read: " + c.cause),
                  std::string::npos)
            << result.err;
        EXPECT_EQ(readFile(project / "project.kyrp").find("Sequence"), std::string::npos) << "no sequence kept";
        for (const auto& entry : fs::directory_iterator(project))
            EXPECT_NE(entry.path().extension(), ".oni") << entry.path();
        for (const auto& entry : fs::directory_iterator(project))
            EXPECT_NE(entry.path().extension(), ".qvr") << entry.path();
    }
}

// A calibration without the beams of the pattern would replay every frame
// without a point: the replay is refused, naming the file and the field.
TEST_F(RecordingRuns, ARecordingWhoseCalibrationHasNoBeamTableIsRefused)
{
    const fs::path calibration = fs::directory_iterator(s_folder / "calibration")->path();
    const std::string whole = readFile(calibration);
    const std::size_t open = whole.find("<custom>");
    const std::size_t close = whole.find("</custom>");
    ASSERT_NE(open, std::string::npos);
    ASSERT_NE(close, std::string::npos);
    struct Case {
        const char* what;
        std::string content;
    };
    const std::string before = whole.substr(0, open);
    const std::string after = whole.substr(close + std::string("</custom>").size());
    for (const Case& c : {Case{"an empty custom section", before + "<custom></custom>" + after},
                          Case{"no custom section", before + after}}) {
        SCOPED_TRACE(c.what);
        const fs::path dir = scratchFolder("no-beams");
        HostTest::writeFile(dir / "calibration" / calibration.filename(), c.content);
        const fs::path project = dir / "project";
        const Result result = runHost({"--project", project.string(), "--run", "KyrCmd:ProcessFile", "--",
                                       "-inputReplayFromFile=" + s_recording.string()},
                                      dir, dir);
        EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
        EXPECT_NE(result.err.find("the calibration file calibration/" + calibration.filename().string() +
                                  " has no beam table: its \"custom\" section holds no \"laser_beams\""),
                  std::string::npos)
            << result.err;
        EXPECT_EQ(readFile(project / "project.kyrp").find("Sequence"), std::string::npos) << "no sequence kept";
    }
}

// A disk that fills while the scanner records ends the recording with an
// error naming the recording file, instead of a silent stop.
TEST_F(RecordingRuns, ARecordingThatCannotBeWrittenEndsWithAnError)
{
    const fs::path dir = scratchFolder("disk-full");
    const fs::path project = dir / "project";
    // About eight frames of the recording fit (2.4 MB a frame); every other file is small.
    const Result result = RunningHost({"--main-job", "--main-job-true-calibration", "--main-job-frames", "24",
                                       "--project", project.string()},
                                      dir, {}, 20u << 20)
                              .wait();
    EXPECT_EQ(result.exitCode, 1) << result.err;
    std::smatch reported;
    EXPECT_TRUE(std::regex_search(result.err, reported, std::regex(R"(error 0x9802: Failed to write to (\S+\.qvr) )")))
        << result.err;
}

TEST_F(RecordingRuns, AKillAtAnyMomentLosesNothingCommittedAndTheReopenWritesNothingAmiss)
{
    // The run uninterrupted: what every commit of it holds.
    const fs::path whole = scratchFolder("whole");
    ASSERT_EQ(RunningHost(processArgs(whole / "project", whole, false), whole, s_folder).wait().exitCode, 0);
    const std::vector<std::string> committed = scansOf(reopen(whole / "project", whole).out);
    ASSERT_FALSE(committed.empty());
    const std::size_t cloudPoints = sim::readPlyCloud(whole / "project" / "cloud.ply").points.size();

    struct Moment {
        const char* what;
        bool mainJob;       // the main job's live recording instead of the recording's processing
        const char* line;   // the host log line the kill follows
        int times;
    };
    const Moment moments[] = {
        {"plug-in started", false, "Plug-in started", 1},
        {"replaying", false, "Create scan for frame 3", 1},
        {"replay done", false, "ReplayVideo frames", 1},
        {"stray points filtered", false, "StrayPointsFilter frames", 1},
        {"saving the scans", false, "Saving scan...", 2},
        {"the processing's commit", false, "Project committed to", 1},
        {"the cloud exported", false, "Exported ", 1},
        {"the saving's commit", false, "Project committed to", 2},
        {"the save at exit", false, "Project saved to", 1},
        {"recording live", true, "Create scan for frame 4", 1},
        {"the recording's commit", true, "Project committed to", 1},
    };
    for (const Moment& m : moments) {
        SCOPED_TRACE(m.what);
        const fs::path dir = scratchFolder("kill");
        const fs::path project = dir / "project";
        const std::vector<std::string> args =
            m.mainJob ? std::vector<std::string>{"--main-job", "--main-job-true-calibration", "--main-job-frames", "24",
                                                 "--project", project.string(), "--log", (dir / "host.log").string()}
                      : processArgs(project, dir, false);
        RunningHost host(args, dir, s_folder);
        ASSERT_TRUE(waitForLogLine(host, dir / "host.log", m.line, m.times)) << "the run ended before the moment";
        host.kill();
        // Commits the log told of before the kill; one more may have ended unlogged.
        const int commits = count(readFile(dir / "host.log"), "Project committed to");

        const Result first = reopen(project, dir);
        ASSERT_EQ(first.exitCode, 0) << first.err;
        EXPECT_EQ(first.err.find("cannot be opened"), std::string::npos) << first.err;
        const std::vector<std::string> scans = scansOf(first.out);
        if (m.mainJob) {
            // Every frame the recording's commit held is back; before it there was no project yet.
            if (commits > 0) {
                EXPECT_FALSE(scans.empty()) << first.out;
            }
        } else if (commits > 0) {
            EXPECT_EQ(scans, committed) << first.out;
        } else {
            EXPECT_TRUE(scans.empty() || scans == committed) << first.out;
        }
        // The kill table: what each kill left and what the reopen found.
        std::cout << "kill after " << m.what << ": " << commits << " commits logged, reopened with " << scans.size()
                  << " scans; reported " << count(first.err, "no object of the project refers to it")
                  << " orphaned and " << count(first.err, "the temporary file of an unfinished write")
                  << " temporary files\n";
        // An exported cloud is whole.
        if (fs::exists(project / "cloud.ply")) {
            EXPECT_EQ(sim::readPlyCloud(project / "cloud.ply").points.size(), cloudPoints);
        }
        // The reopen's own save changed nothing of it.
        const Result second = reopen(project, dir);
        ASSERT_EQ(second.exitCode, 0) << second.err;
        EXPECT_EQ(scansOf(second.out), scans);
    }
}

} // namespace
