// The processing, sequence-data and export commands driven by a script as a
// user drives them, on a project the host made from a short recording: the
// recording's point cloud selected by name, each command turns it back into
// its sequence and runs its own steps; what the project holds afterwards is
// read from a fresh host.
#include "sim/scanner/SimRecorder.h"
#include "tests/support/HostProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using HostTest::readFile;
using HostTest::Result;
using HostTest::runHost;
using HostTest::scratchFolder;

namespace {

class ProcessingScript : public ::testing::Test {
protected:
    // A recording processed into a project once; each test works on a copy.
    static void SetUpTestSuite()
    {
        s_folder = fs::path(::testing::TempDir()) / ("kyr-ProcessingScript-" + std::to_string(::getpid()));
        fs::remove_all(s_folder);
        KyrSim::RecordingPlan plan;
        plan.path.frames = 8;
        plan.path.swingDeg = 0.0;
        const KyrSim::RecordingFiles files = KyrSim::writeRecording(plan, s_folder / "recording", "take");
        s_recording = files.recording;
        fs::create_directories(s_folder / "calibration");
        fs::copy_file(files.calibration, s_folder / "calibration" / files.calibration.filename());
        // The user picks the recording in the file chooser.
        HostTest::writeFile(s_folder / "made" / "process.txt",
                            "answer-files " + s_recording.string() + "\nKyrCmd:ProcessFile\nKyrCmd:SaveProject\n");
        s_made = runHost({"--project", (s_folder / "base").string(), "--script", (s_folder / "made" / "process.txt").string()},
                         s_folder / "made", s_folder);
    }
    static void TearDownTestSuite() { fs::remove_all(s_folder); }

    void SetUp() override
    {
        ASSERT_EQ(s_made.exitCode, 0) << s_made.out << s_made.err;
        dir = scratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        project = dir / "project";
        fs::copy(s_folder / "base", project, fs::copy_options::recursive);
    }
    Result script(const std::string& text)
    {
        HostTest::writeFile(dir / "script.txt", text);
        return runHost({"--project", project.string(), "--log", (dir / "host.log").string(), "--script",
                        (dir / "script.txt").string()},
                       dir, s_folder);
    }
    Result listed() { return runHost({"--project", project.string(), "--list-scans"}, dir, s_folder); }
    std::string saved() const { return readFile(project / "project.kyrp"); }

    static fs::path s_folder;
    static fs::path s_recording;
    static Result s_made;
    fs::path dir;
    fs::path project;
};

fs::path ProcessingScript::s_folder;
fs::path ProcessingScript::s_recording;
Result ProcessingScript::s_made;

// The scans --list-scans names: "frame" or "cloud" with the size.
std::vector<std::string> scansOf(const std::string& listing)
{
    static const std::regex line(R"(^scan (\S+) (\S+) (\d+x\d+) [0-9a-f]{16}$)");
    std::vector<std::string> scans;
    std::istringstream in(listing);
    for (std::string text; std::getline(in, text);) {
        std::smatch m;
        if (std::regex_match(text, m, line))
            scans.push_back((m[1].str().rfind("Frame_", 0) == 0 ? "frame " : "cloud ") + m[3].str());
    }
    std::sort(scans.begin(), scans.end());
    return scans;
}

// The identifiers of the point clouds --list-scans names.
std::vector<std::string> cloudIds(const std::string& listing)
{
    static const std::regex line(R"(^scan (\S+) (\S+) \d+x\d+ [0-9a-f]{16}$)");
    std::vector<std::string> ids;
    std::istringstream in(listing);
    for (std::string text; std::getline(in, text);) {
        std::smatch m;
        if (std::regex_match(text, m, line) && m[1].str().rfind("Frame_", 0) != 0) ids.push_back(m[2].str());
    }
    return ids;
}

int count(const std::string& text, const std::string& part)
{
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

} // namespace


TEST_F(ProcessingScript, EachCommandOnThePointCloudWorksOnItsSequence)
{
    const Result before = listed();
    ASSERT_EQ(before.exitCode, 0) << before.err;
    const std::vector<std::string> scans = scansOf(before.out);
    const std::vector<std::string> clouds = cloudIds(before.out);
    ASSERT_EQ(clouds.size(), 1u) << before.out;
    ASSERT_EQ(std::count_if(scans.begin(), scans.end(), [](const std::string& s) { return s.rfind("frame", 0) == 0; }), 3)
        << before.out;

    struct Case {
        const char* token;
        bool cloud;       // the chain ends with a point cloud made afresh
        bool sameFrames;  // the frames' scans are left as they were
    } cases[] = {
        // The pipeline: what the options ask for and the sequence lacks, the cloud among it.
        {"KyrCmd:ProcessScan", true, true},
        {"KyrCmd:ProcessCloud", true, true},
        // The other single steps leave the sequence without its cloud.
        {"KyrCmd:ProcessRegister", false, true},
        {"KyrCmd:ProcessColor", false, true},
        // The filter runs again over the frames' scans.
        {"KyrCmd:ProcessStrayPoints", false, false},
        {"KyrCmd:DetectRingMarker", false, true},
        {"KyrCmd:FrameDetails", false, true},
        // A replay makes the frames' scans again, without the filter that thinned them.
        {"KyrCmd:ProcessReplay", false, false},
        {"KyrCmd:ExportXML", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        fs::remove_all(project);
        fs::copy(s_folder / "base", project, fs::copy_options::recursive);
        const Result run = script(std::string("select take-01\n") + c.token + "\n");
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        const Result after = listed();
        ASSERT_EQ(after.exitCode, 0) << after.err;
        const std::string project = saved();
        EXPECT_EQ(count(project, "<O Sequence>"), 1) << "the sequence is in the project";
        EXPECT_EQ(count(project, "<O SequenceScan>"), c.cloud ? 1 : 0);
        const std::vector<std::string> cloudsAfter = cloudIds(after.out);
        ASSERT_EQ(cloudsAfter.size(), c.cloud ? 1u : 0u) << after.out;
        if (c.cloud) {
            EXPECT_NE(cloudsAfter[0], clouds[0]) << "a new cloud, not the old one kept";
        }
        std::vector<std::string> frames = scansOf(after.out);
        std::erase_if(frames, [](const std::string& s) { return s.rfind("cloud", 0) == 0; });
        std::vector<std::string> framesBefore = scans;
        std::erase_if(framesBefore, [](const std::string& s) { return s.rfind("cloud", 0) == 0; });
        EXPECT_EQ(frames.size(), 3u) << after.out;
        EXPECT_EQ(frames == framesBefore, c.sameFrames) << after.out;
    }
    // The export wrote the sequence's model under its name, in the project's "XML" folder.
    const std::string xml = readFile(project / "XML" / "take-01.xml");
    EXPECT_NE(xml.find("Sequence"), std::string::npos) << xml.substr(0, 200);
    EXPECT_EQ(std::distance(fs::directory_iterator(project / "XML"), fs::directory_iterator()), 1);
}

TEST_F(ProcessingScript, CommandsWithoutWhatTheyNeedAreRefusedAndChangeNothing)
{
    const std::string original = saved();
    struct Case {
        const char* lines;
        const char* why;
    } cases[] = {
        {"KyrCmd:ProcessScan\n", "command 'KyrCmd:ProcessScan' is disabled"},
        {"KyrCmd:DetectRingMarker\n", "command 'KyrCmd:DetectRingMarker' is disabled"},
        // The mesh export is never enabled.
        {"select take-01\nKyrCmd:ExportMesh\n", "command 'KyrCmd:ExportMesh' is disabled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        const Result run = script(c.lines);
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        EXPECT_NE(run.err.find(c.why), std::string::npos) << run.err;
    }
    EXPECT_EQ(count(saved(), "<O SequenceScan>"), count(original, "<O SequenceScan>"));
}

// A point cloud of a replayed file keeps the scan path of its posed frames:
// the dialog's three virtual scans are made along it.
TEST_F(ProcessingScript, VirtualScansOfAReplayedCloudAreMadeAlongItsScanPath)
{
    const Result run =
        script("answer-dialog DlgVirtualScansCreation 37160=3 37162=Walk ok\nselect take-01\nKyrCmd:CreateVirtualScans\n");
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Dialog DlgVirtualScansCreation (answered OK"), std::string::npos) << run.out;
    const std::string project = saved();
    for (const char* name : {"\"Walk.1\"", "\"Walk.2\"", "\"Walk.3\""}) EXPECT_NE(project.find(name), std::string::npos) << name;
    EXPECT_EQ(project.find("\"Walk.4\""), std::string::npos);
    EXPECT_NE(readFile(dir / "host.log").find("Successfully added virtual scans"), std::string::npos);
}
