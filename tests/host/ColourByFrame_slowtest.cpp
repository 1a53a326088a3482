// Colour by frame from a script on a recording of the simulated scanner,
// whose frames carry its colour camera's images: processed without its colour
// step, then "KyrCmd:ColorizeAllByFrame" over one selected frame and a save,
// every frame of the sequence has the colours the processing's own colour
// step gives them, and keeps them in its files; the sequence's cloud, no
// frame, is left as it was.
#include "sim/scanner/SimRecorder.h"
#include "tests/support/HostProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using HostTest::readFile;
using HostTest::Result;
using HostTest::runHost;
using HostTest::scratchFolder;

namespace {

// Each scan of --list-scans by its name without the identifier: "size digest".
std::map<std::string, std::string> scansOf(const std::string& listing)
{
    static const std::regex line(R"(^scan (\S+?)-[A-Za-z0-9_-]{22} \S+ (\d+x\d+) ([0-9a-f]{16})$)");
    std::map<std::string, std::string> scans;
    std::istringstream in(listing);
    for (std::string text; std::getline(in, text);) {
        std::smatch m;
        if (std::regex_match(text, m, line)) scans[m[1].str()] = m[2].str() + " " + m[3].str();
    }
    return scans;
}

std::map<std::string, std::string> framesOf(const std::map<std::string, std::string>& scans)
{
    std::map<std::string, std::string> frames;
    for (const auto& [name, scan] : scans)
        if (name.rfind("Frame_", 0) == 0) frames[name] = scan;
    return frames;
}

} // namespace

TEST(ColourByFrame, EveryFrameTakesTheColoursOfTheColourStepAndKeepsThemInItsFiles)
{
    const fs::path dir = scratchFolder("colour-by-frame");
    KyrSim::RecordingPlan plan;
    plan.path.frames = 12;
    plan.path.swingDeg = 0.0;
    const KyrSim::RecordingFiles files = KyrSim::writeRecording(plan, dir / "recording", "take");
    fs::create_directories(dir / "calibration");
    fs::copy_file(files.calibration, dir / "calibration" / files.calibration.filename());

    // The recording processed into `project`, with the given start arguments.
    const auto process = [&](const fs::path& project, const std::vector<std::string>& arguments) {
        std::vector<std::string> args{"--project", project.string(), "--run", "KyrCmd:ProcessFile",
                                      "--run", "KyrCmd:SaveProject", "--", "-inputReplayFromFile=" + files.recording.string()};
        args.insert(args.end(), arguments.begin(), arguments.end());
        const Result result = runHost(args, dir, dir);
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    };
    const auto listing = [&](const fs::path& project) {
        const Result result = runHost({"--project", project.string(), "--list-scans"}, dir, dir);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return scansOf(result.out);
    };

    const fs::path coloured = dir / "coloured";
    const fs::path plain = dir / "plain";
    process(coloured, {});
    process(plain, {"-GlobalColorAveraging=false"});
    const auto withStep = listing(coloured);
    const auto withoutStep = listing(plain);
    const auto stepFrames = framesOf(withStep);
    ASSERT_GE(stepFrames.size(), 5u);
    ASSERT_EQ(framesOf(withoutStep).size(), stepFrames.size());
    // The colour step changes every frame's colours: what is to be seen.
    for (const auto& [name, scan] : framesOf(withoutStep)) EXPECT_NE(scan, stepFrames.at(name)) << name;

    std::smatch sequence;
    const std::string saved = readFile(plain / "project.kyrp");
    ASSERT_TRUE(std::regex_search(saved, sequence, std::regex(R"re(<value> "([A-Za-z]+-01-[0-9a-f-]{36})" </value>)re")));
    const std::string name = sequence[1].str();
    HostTest::writeFile(dir / "colour.txt", "select \"Scans/" + name + "/" + name + "/Frames/2\"\nopen-view\n"
                                            "KyrCmd:ColorizeAllByFrame\nKyrCmd:SaveProject\n");
    const fs::path log = dir / "colour.log";
    const Result result =
        runHost({"--project", plain.string(), "--log", log.string(), "--script", (dir / "colour.txt").string()}, dir, dir);
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_NE(readFile(log).find(" start colorization from 1 frames"), std::string::npos);

    // One frame selected, all of the sequence coloured, as the colour step colours them, in the saved files.
    const auto after = listing(plain);
    EXPECT_EQ(framesOf(after), stepFrames);
    for (const auto& [scan, state] : withoutStep) {
        if (scan.rfind("Frame_", 0) != 0) {
            EXPECT_EQ(after.at(scan), state) << scan << ": not a frame, not coloured";
        }
    }
}
