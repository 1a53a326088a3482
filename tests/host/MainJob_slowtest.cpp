// The main job end to end on a short closed path: the host records through
// the plug-in's commands, processes, saves, scores against the simulator and
// leaves its report and trajectories in the project folder; a fresh host
// process reopens the project and finds it equal to the saved one.
#include "sim/scoring/PlyCloud.h"
#include "sim/world/TumTrajectory.h"
#include "tests/support/HostProcess.h"
#include "tests/support/ReadmeText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iostream>
#include <sstream>
#include <string>

using HostTest::readFile;
using HostTest::runHost;
using HostTest::scratchFolder;

namespace {

std::filesystem::path newestPly(const std::filesystem::path& folder)
{
    std::filesystem::path best;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == ".ply") best = entry.path();
    return best;
}

TEST(MainJob, BadRequestsAreRefusedBeforeAnythingRuns)
{
    const auto dir = scratchFolder("main-job-bad");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    } cases[] = {
        {{"--main-job"}, 1, "--main-job needs --project DIR"},
        {{"--main-job", "--main-job-frames", "23"}, 2, "--main-job-frames takes a whole number from 24 to 3000"},
        {{"--main-job", "--main-job-frames", "3001"}, 2, "from 24 to 3000"},
        {{"--main-job", "--main-job-frames", "300x"}, 2, "from 24 to 3000"},
        {{"--main-job", "--main-job-frames"}, 2, "--main-job-frames needs a value"},
        {{"--main-job", "--main-job-seed", "-1"}, 2, "--main-job-seed takes a whole number from 0 to 4294967295"},
        {{"--main-job", "--main-job-seed", "4294967296"}, 2, "from 0 to 4294967295"},
        {{"--main-job", "--main-job-seed", "7.5"}, 2, "from 0 to 4294967295"},
    };
    for (const Case& c : cases) {
        const auto result = runHost(c.args, dir);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.args.back() << result.out << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.args.back() << result.err;
        EXPECT_EQ(result.out.find("Main job"), std::string::npos) << result.out;
    }
}

std::filesystem::path onlyFile(const std::filesystem::path& folder, const char* extension)
{
    std::filesystem::path found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == extension) found = entry.path();
    return found;
}

// One seed gives the same recording, trajectories and cloud, byte for byte,
// on two runs at the same time (each loading the machine for the other);
// another seed gives another path. Each run writes its seed into its report.
TEST(MainJob, TwoRunsOfOneSeedWriteIdenticalFiles)
{
    const auto dir = scratchFolder("main-job-repeat");
    // Two calibrated runs (the demo's default: the calibration chain, then the scan with what it made; the
    // quality stage left out for time) and a run of another seed with the true calibration.
    const auto job = [&](const std::string& name, const char* seed, bool calibrate) {
        return std::async(std::launch::async, [&dir, name, seed, calibrate] {
            const auto scratch = dir / name;
            std::filesystem::create_directories(scratch);
            std::vector<std::string> args{"--main-job", "--main-job-frames", "24", "--main-job-seed", seed,
                                          "--main-job-quality-frames", "0"};
            if (!calibrate) args.push_back("--main-job-true-calibration");
            args.insert(args.end(), {"--project", (scratch / "project").string(), "--", "-processMarker"});
            return runHost(args, scratch);
        });
    };
    auto first = job("first", "7", true), second = job("second", "7", true), other = job("other", "8", false);
    for (auto* run : {&first, &second, &other}) {
        const auto result = run->get();
        ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    }
    const auto a = dir / "first" / "project", b = dir / "second" / "project", c = dir / "other" / "project";
    EXPECT_NE(readFile(a / "report.txt").find("seed 7"), std::string::npos);
    EXPECT_NE(readFile(c / "report.txt").find("seed 8"), std::string::npos);
    const std::filesystem::path recording = onlyFile(a, ".qvr");
    ASSERT_FALSE(recording.empty());
    const std::string frames = readFile(recording);
    EXPECT_GT(frames.size(), 24u * 1000000u) << "the recording holds the frames' images";
    EXPECT_TRUE(frames == readFile(onlyFile(b, ".qvr"))) << "the recordings differ";
    // The report's figures are left out: scored from identical files on a loaded machine, they have differed
    // in their last digit (the scoring's sums, not the job's outputs).
    for (const char* file : {"trajectory.tum", "truth.tum", "cloud.ply", "frames.csv", "markers.csv"}) {
        ASSERT_TRUE(std::filesystem::is_regular_file(a / file)) << file;
        EXPECT_TRUE(readFile(a / file) == readFile(b / file)) << file << " differs between two runs of one seed";
    }
    EXPECT_NE(readFile(a / "truth.tum"), readFile(c / "truth.tum")) << "seed 8 swept the path of seed 7";
}

// The figure of a report line "  <name>: <number>..."; NaN when there is none.
double figure(const std::string& report, const std::string& name)
{
    const std::size_t at = report.find("  " + name + ": ");
    if (at == std::string::npos) return std::nan("");
    return std::strtod(report.c_str() + at + name.size() + 4, nullptr);
}

// The largest position error of frames.csv (its last column, mm); NaN without one.
double largestFrameError(const std::string& csv)
{
    double largest = std::nan("");
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line); // the header
    while (std::getline(lines, line)) {
        const std::size_t comma = line.rfind(',');
        if (comma == std::string::npos || comma + 1 >= line.size()) continue;
        const double e = std::strtod(line.c_str() + comma + 1, nullptr);
        if (!(e <= largest)) largest = e;
    }
    return largest;
}

// The main job's aims on the full 300-frame path with the true calibration (the
// demo's reference scan), on seeds 1-5 with and without ring markers (the
// README's seed table), one test a run: the runs share nothing, so ctest runs
// them side by side. A seed's run is repeatable (the test above), so each
// figure here is the table's, whatever the machine's load; the margins are the
// aims' own: ATE 0.2 % of the path, the loop 1 mm, the points 0.5 mm RMS placed
// by the pose alignment, all five ring markers where they are detected, and no
// frame placed more than 2 mm off (the misplaced frames of the fast swing were
// 30 to 200 mm off, a tracked frame's error is below 1.6 mm).
struct SeedRun {
    const char* seed;
    bool markers;
};

// A run as its test is named (ctest shows "MainJob/MeetsItsAimsOnTheFullPath.Run/Seed2WithMarkers").
void PrintTo(const SeedRun& r, std::ostream* out) { *out << "Seed" << r.seed << (r.markers ? "WithMarkers" : ""); }

class MeetsItsAimsOnTheFullPath : public ::testing::TestWithParam<SeedRun> {};

TEST_P(MeetsItsAimsOnTheFullPath, Run)
{
    const SeedRun& r = GetParam();
    const auto folder = scratchFolder(std::string("seed") + r.seed + (r.markers ? "-markers" : ""));
    // The seed table is the scan's: the editing stage has tests of its own.
    std::vector<std::string> args{"--main-job", "--main-job-true-calibration", "--main-job-no-editing",
                                  "--main-job-seed", r.seed, "--project", (folder / "project").string()};
    if (r.markers) args.insert(args.end(), {"--", "-processMarker"});
    const auto result = runHost(args, folder);
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    const auto project = folder / "project";
    const std::string report = readFile(project / "report.txt");
    // The run's row of the seed table, for whoever compares it with the README.
    std::cout << "seed " << r.seed << (r.markers ? " with" : " without") << " ring markers: ATE "
              << figure(report, "ATE (% of path)") << " %, loop " << figure(report, "end-to-start loop error (mm)")
              << " mm, points " << figure(report, "point-to-surface RMS, placed by the pose alignment (mm)")
              << " mm";
    if (r.markers) std::cout << ", markers found " << figure(report, "ring markers found");
    std::cout << std::endl;
    EXPECT_LE(figure(report, "ATE (% of path)"), 0.2) << report;
    EXPECT_LE(figure(report, "end-to-start loop error (mm)"), 1.0) << report;
    EXPECT_LE(figure(report, "point-to-surface RMS, placed by the pose alignment (mm)"), 0.5) << report;
    EXPECT_GE(figure(report, "tracked fraction"), 0.95) << report;
    EXPECT_LE(largestFrameError(readFile(project / "frames.csv")), 2.0) << "a frame misplaced";
    if (r.markers) {
        EXPECT_EQ(figure(report, "ring markers found"), 5.0) << report;
        EXPECT_NE(report.find("(missing 0, unknown 0)"), std::string::npos) << report;
    }
}

INSTANTIATE_TEST_SUITE_P(MainJob, MeetsItsAimsOnTheFullPath,
                         ::testing::Values(SeedRun{"1", false}, SeedRun{"1", true}, SeedRun{"2", false},
                                           SeedRun{"2", true}, SeedRun{"3", false}, SeedRun{"3", true},
                                           SeedRun{"4", false}, SeedRun{"4", true}, SeedRun{"5", false},
                                           SeedRun{"5", true}));

// A scanner the plug-in does not open (here: its family switched off by the
// plug-in's start argument) ends the job as soon as the plug-in's device
// thread has done what the connection queued: reported, exit code 1, no report.
TEST(MainJob, AScannerThePlugInDoesNotOpenEndsTheJobWithItsCode)
{
    const auto dir = scratchFolder("main-job-no-scanner");
    const auto project = dir / "project";
    const auto result = runHost(
        {"--main-job", "--main-job-true-calibration", "--main-job-frames", "24", "--project", project.string(), "--",
         "-OrvandineSupport=false"},
        dir);
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    EXPECT_NE(result.out.find("Main job: the plug-in did not open the scanner"), std::string::npos) << result.out;
    EXPECT_FALSE(std::filesystem::exists(project / "report.txt"));
}

TEST(MainJob, AShortClosedPathIsRecordedScoredReportedAndReopensEqual)
{
    const auto dir = scratchFolder("main-job");
    const auto project = dir / "project";
    // Ring-marker detection switched on as a user does: the plug-in's start argument.
    const auto result =
        runHost({"--main-job", "--main-job-true-calibration", "--main-job-frames", "24", "--project", project.string(),
                 "--", "-processMarker"},
                dir);
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;

    for (const char* file : {"report.txt", "report.html", "trajectory.svg", "trajectory.tum", "truth.tum", "frames.csv",
                             "figures.csv", "saved-project.txt"})
        EXPECT_TRUE(std::filesystem::is_regular_file(project / file)) << file;
    // The guide's table of outputs names everything the job left in the project folder.
    for (const std::string& unnamed : ReadmeTest::unnamedOutputs(project))
        ADD_FAILURE() << unnamed << " is in the project folder but not in README.md's table of outputs";
    const std::string report = readFile(project / "report.txt");
    EXPECT_NE(result.out.find(report), std::string::npos) << "the printed report is the saved one";
    for (const char* part : {"frames delivered by the scanner: ", "tracked fraction: ", "ATE", "loop error",
                             "Time per stage:", "  record (live, with saving): "})
        EXPECT_NE(report.find(part), std::string::npos) << part << "\n" << report;

    // The truth holds one pose per delivered frame, the frame table one line
    // per delivered frame, and the path comes back to where it began.
    const auto truth = sim::readTum((project / "truth.tum").string());
    ASSERT_GE(truth.size(), 24u) << report;
    const std::string csv = readFile(project / "frames.csv");
    EXPECT_EQ(static_cast<std::size_t>(std::count(csv.begin(), csv.end(), '\n')), truth.size() + 1);
    EXPECT_LT((truth.front().position - truth.back().position).norm(), 0.05)
        << "the last frame is within a frame's motion of the first";
    double travelled = 0.0;
    for (std::size_t i = 1; i < truth.size(); ++i) travelled += (truth[i].position - truth[i - 1].position).norm();
    EXPECT_GT(travelled, 0.3);
    EXPECT_NE(readFile(project / "report.html").find("<svg"), std::string::npos);

    // The start argument reached the processing: the marker step ran and left
    // its history entry. The path is too short for a marker to gather the five
    // views a Marker needs, so the report's line is recorded, not judged.
    const std::string saved = readFile(project / "saved-project.txt");
    const std::size_t step = saved.find("\"Ring marker detection\"");
    EXPECT_NE(step, std::string::npos) << "no ring-marker step in the project's history";
    EXPECT_NE(saved.find(": Found ", step), std::string::npos);
    const std::size_t markerLine = report.find("  ring markers");
    EXPECT_NE(markerLine, std::string::npos) << report;
    if (markerLine != std::string::npos)
        RecordProperty("ring_markers", report.substr(markerLine + 2, report.find('\n', markerLine) - markerLine - 2));

    const auto reopened = runHost({"--project", project.string(), "--check-project",
                                   (project / "saved-project.txt").string()}, dir);
    EXPECT_EQ(reopened.exitCode, 0) << reopened.out << reopened.err;
    EXPECT_NE(reopened.out.find("Reopened project is identical to the saved one"), std::string::npos) << reopened.out;

    // The exported cloud opens in Open3D (Debian's python3-open3d) with the
    // points our reader finds, with normals and colours when it has points.
    // The job's editing stage keeps a mesh beside it (Meshes/): the cloud is the export's file.
    const std::filesystem::path ply = std::filesystem::exists(project / "cloud.ply") ? project / "cloud.ply" : newestPly(project);
    if (ply.empty()) GTEST_SKIP() << "no point cloud was exported (KyrCmd:ExportCloud not available)";
    const std::size_t points = sim::readPlyCloud(ply).points.size();
    if (std::system("/usr/bin/python3 -c 'import open3d' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "Open3D for Python (python3-open3d) is not installed";
    const std::string check = "/usr/bin/python3 -c \"import open3d,sys; c=open3d.io.read_point_cloud(sys.argv[1]); "
                              "n=int(sys.argv[2]); "
                              "sys.exit(0 if len(c.points) == n and (n == 0 or (c.has_normals() and c.has_colors())) "
                              "else 1)\" '" + ply.string() + "' " + std::to_string(points) + " 2>/dev/null";
    EXPECT_EQ(std::system(check.c_str()), 0) << ply << " with " << points << " points";
}

} // namespace
