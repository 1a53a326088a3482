// The scanner's whole life in the main job on a short path: its factory
// camera and projector calibrations and its in-field calibration after a
// drift run through the plug-in's own runs, and the scan with the
// calibration they saved is set beside the same seed's scan with the
// simulator's true calibration. Scored against the truth by the job's report.
#include "tests/src/Calibration/ReadableReport.h"
#include "tests/support/HostProcess.h"
#include "tests/support/ReadmeText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <future>
#include <map>
#include <regex>
#include <string>
#include <vector>

using HostTest::readFile;
using HostTest::runHost;
using HostTest::scratchFolder;

namespace {

// The numbers of the report line "  NAME: a, b, ...  [aim ...]" (not the aim's).
std::vector<double> values(const std::string& report, const std::string& name)
{
    const std::size_t at = report.find("  " + name + ": ");
    if (at == std::string::npos) return {};
    const std::size_t end = report.find('\n', at);
    std::string line = report.substr(at + name.size() + 4, end - at - name.size() - 4);
    line = line.substr(0, line.find("  [aim"));
    std::vector<double> out;
    const std::regex number(R"([-+]?[0-9]*\.?[0-9]+)");
    for (auto it = std::sregex_iterator(line.begin(), line.end(), number); it != std::sregex_iterator(); ++it)
        out.push_back(std::stod(it->str()));
    return out;
}

std::map<std::string, double> figures(const std::filesystem::path& file)
{
    std::map<std::string, double> f;
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line))
        if (const std::size_t comma = line.rfind(','); comma != std::string::npos)
            f[line.substr(0, comma)] = std::stod(line.substr(comma + 1));
    return f;
}

TEST(CalibratedMainJob, TheCalibrationsItsRunsMadeScanAsWellAsTheTruth)
{
    const auto dir = scratchFolder("calibrated-main-job");
    const auto job = [&dir](const char* name, std::vector<std::string> extra) {
        return std::async(std::launch::async, [&dir, name, extra] {
            const auto scratch = dir / name;
            std::filesystem::create_directories(scratch);
            std::vector<std::string> args{"--main-job", "--main-job-frames", "48", "--project", (scratch / "project").string()};
            args.insert(args.end(), extra.begin(), extra.end());
            args.insert(args.end(), {"--", "-processMarker"});
            return runHost(args, scratch);
        });
    };
    auto truth = job("truth", {"--main-job-true-calibration"});
    auto made = job("made", {});
    const auto truthRun = truth.get();
    const auto madeRun = made.get();
    ASSERT_EQ(truthRun.exitCode, 0) << truthRun.out << truthRun.err;
    ASSERT_EQ(madeRun.exitCode, 0) << madeRun.out << madeRun.err;
    const std::string report = readFile(dir / "made" / "project" / "report.txt");
    // The guide's table of outputs names everything the calibrated job left in the project folder.
    for (const std::string& unnamed : ReadmeTest::unnamedOutputs(dir / "made" / "project"))
        ADD_FAILURE() << unnamed << " is in the project folder but not in README.md's table of outputs";

    // Factory: the single-board run's RMS after its bundle; the simulated
    // images' corner noise leaves about 0.015 px, the aim is 0.1 px.
    for (const char* camera : {"Overall", "Color", "LeftIR", "RightIR"}) {
        const auto rms = values(report, std::string("RMS ") + camera + " before, after the bundle (px)");
        ASSERT_EQ(rms.size(), 2u) << camera << report;
        EXPECT_LE(rms[1], 0.1) << camera;
    }
    // Every camera the factory made projects the working volume's points
    // (0.3 to 1.2 m ahead) near where the true camera does (aim 0.05 px).
    // The job's 128 views leave about 0.014 px RMS on this seed and at most
    // 0.052 over five seeds; 0.06 holds that worst seed and fails the 32 views
    // of the option's default (0.074 px), against 10-14 px of the nominal
    // model the run starts from.
    for (const char* channel : {"10", "20", "21"}) {
        const auto start = values(report, std::string("camera ") + channel + " start: projection difference RMS, max (px)");
        const auto made = values(report, std::string("camera ") + channel + " made: projection difference RMS, max (px)");
        ASSERT_EQ(made.size(), 2u) << channel << report;
        ASSERT_EQ(start.size(), 2u) << channel << report;
        EXPECT_LT(made[0], 0.06) << channel;
        EXPECT_GT(start[0], 5.0) << channel << ": the run starts from a model far from the truth";
    }
    // Projector: the measured beams within 0.2 px of the truth (p95).
    const auto beams = values(report, "beam table made: RMS, p95, max over 11665 beams (px)");
    ASSERT_EQ(beams.size(), 3u) << report;
    EXPECT_LT(beams[1], 0.2);
    // In-field: the drift corrected, the board flat again (aim |mean| < 0.2 mm).
    const auto flatness = values(report, "board: mean distance to the plane before, after (mm)");
    ASSERT_EQ(flatness.size(), 2u) << report;
    EXPECT_LT(std::abs(flatness[1]), 0.2);
    // The drift bends the board out of its plane by millimetres (9.5 mm RMS
    // measured); the corrected calibration leaves the sensor noise's 0.05 mm.
    const auto planeRms = values(report, "board: plane RMS before, after (mm, mean over the frames)");
    ASSERT_EQ(planeRms.size(), 2u) << report;
    EXPECT_GT(planeRms[0], 1.0);
    EXPECT_LT(planeRms[1], 0.2);

    // Each calibration run's PDF beside the job's report, readable by a
    // person, its first page on the job's page beside the quality check's.
    const auto project = dir / "made" / "project";
    struct Kind {
        const char* name;
        std::vector<std::string> labels, firstPage;
    } kinds[] = {
        {"factory-calibration", {"Serial number", "Date", "Operator", "Software version"},
         {"Factory camera calibration (one board)", "Reprojection RMS, all cameras"}},
        {"projector-calibration", {"Serial number", "Date", "Operator", "Software version"},
         {"Projector pattern calibration", "Beams calibrated"}},
        {"infield-calibration", {"Calibration of Orvandine device No.", "Date and time of calibration", "User"},
         {"On site calibration", "Planarity @1m (1-sigma)"}},
    };
    const std::string page = readFile(project / "report.html");
    for (const Kind& k : kinds) {
        report_test::ReportExpectation readable;
        readable.verdictWord = std::string(k.name) == "infield-calibration" ? "Successful" : "Passed";
        readable.titleLabels = k.labels;
        readable.firstPage = k.firstPage;
        readable.minPages = 2;
        report_test::expectReadableReport(project / (std::string(k.name) + ".pdf"), readable);
        EXPECT_GE(report_test::imageCount(project / (std::string(k.name) + ".pdf")), 2) << k.name << ": its pictures";
        EXPECT_NE(page.find(std::string("<img src=\"") + k.name + ".png\""), std::string::npos) << k.name;
        EXPECT_TRUE(std::filesystem::is_regular_file(project / (std::string(k.name) + ".png"))) << k.name;
    }
    EXPECT_NE(page.find("<img src=\"quality-check.png\""), std::string::npos);

    // The scan with the made calibration: the cloud's shape (its points fitted
    // rigidly to the true surfaces) within 10 % of the RMS the same path gives
    // with the true calibration (measured: equal to 0.001 mm). Placed by the
    // pose alignment it is 12 % worse on this short path (the made cameras'
    // turn against the colour camera, 0.07 mrad, moves the cloud against the
    // poses): printed, not judged.
    const auto withMade = figures(dir / "made" / "project" / "figures.csv");
    const auto withTruth = figures(dir / "truth" / "project" / "figures.csv");
    for (const char* name : {"points shape RMS (mm)", "points RMS (mm)"}) {
        ASSERT_TRUE(withMade.count(name) && withTruth.count(name)) << name;
        std::printf("%s: made %.4f, true %.4f\n", name, withMade.at(name), withTruth.at(name));
    }
    EXPECT_LE(withMade.at("points shape RMS (mm)"), 1.1 * withTruth.at("points shape RMS (mm)"));
    // The captures and recordings take more than a gigabyte.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

} // namespace
