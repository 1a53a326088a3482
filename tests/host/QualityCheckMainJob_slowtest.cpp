// The final quality check on a real scan of the quality room: the main job
// (a short scan with the true calibration, then the quality stage) records
// the room on its path, processes it as a user does and runs
// "KyrCmd:FinalQualityCheck" through the steps it queues; the check's
// stored report is read back and its figures scored against the room's truth.
#include "tests/src/Calibration/ReportFiles.h"
#include "tests/support/HostProcess.h"

#include "sim/calibration/QualityRoom.h"

#include "KyrFile/KyrFile.h"
#include "TamLib/Attr.h"
#include "TamLib/AttrContainer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace Tam = Tamv6m2p4i30t0;
namespace fs = std::filesystem;
using HostTest::readFile;
using HostTest::runHost;
using HostTest::scratchFolder;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

std::vector<fs::path> filesNamed(const fs::path& under, const char* name)
{
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(under, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename() == name) found.push_back(it->path());
    return found;
}

std::string text(const Tam::AttrContainer& c, const char* key)
{
    const auto* a = c.findAttr<Tam::Attr<String>>(String(key));
    return a ? a->value().stringAnsi() : std::string("<missing>");
}

double number(const Tam::AttrContainer& c, const char* key)
{
    if (const auto* d = c.findAttr<Tam::Attr<double>>(String(key))) return d->value();
    if (const auto* i = c.findAttr<Tam::Attr<int>>(String(key))) return i->value();
    if (const auto* u = c.findAttr<Tam::Attr<unsigned int>>(String(key))) return u->value();
    return std::nan("");
}

int codeOf(const std::string& name)
{
    int code = -1;
    return std::sscanf(name.c_str(), "Marker_%d", &code) == 1 ? code : -1;
}

// The main job with a short scan (the true calibration) and the quality
// stage; the check's stored report, or null when there is not exactly one.
SmartPtr<Tam::AttrContainer> runQualityJob(const fs::path& dir, std::vector<std::string> extra, fs::path& run)
{
    std::vector<std::string> args{"--main-job", "--main-job-true-calibration", "--main-job-frames", "24",
                                  "--main-job-quality-frames", "200", "--project", (dir / "project").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"--", "-processMarker"});
    const auto result = runHost(args, dir);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    const std::vector<fs::path> reports = filesNamed(dir / "data", "FQCReport.attr");
    EXPECT_EQ(reports.size(), 1u) << "one check, one report";
    if (reports.size() != 1) return {};
    SmartPtr<Tam::AttrContainer> root(new Tam::AttrContainer());
    root->init(Tam::CreateType::Default, nullptr);
    if (KyrFile::read(*root, String(reports.front().wstring())) != 0) return {};
    run = reports.front().parent_path();
    return root;
}

TEST(QualityCheckMainJob, ARealScanOfTheRoomPassesWithDistancesAndWallsTrueToTheRoom)
{
    const fs::path dir = scratchFolder("quality-main-job");
    const fs::path project = dir / "project";
    fs::path run;
    const SmartPtr<Tam::AttrContainer> root = runQualityJob(dir, {}, run);
    ASSERT_TRUE(root);

    EXPECT_EQ(text(*root, "Success"), "true") << text(*root, "Error");
    EXPECT_EQ(text(*root, "Error"), "None");
    for (const char* file : {"FQCReport.pdf", "Certificate.pdf", "FQCLog.log"})
        EXPECT_TRUE(fs::exists(run / file)) << file;
    for (const char* file : {"FQCReport.pdf", "Certificate.pdf"})
        EXPECT_GE(report_test::openedPages(run / file), 1) << file;
    // The documents a person files: the 16-marker room's report on a few
    // pages, the certificate on one, each with its verdict on page 1 and no
    // resource id anywhere.
    EXPECT_LE(report_test::pageCount(run / "FQCReport.pdf"), 6);
    EXPECT_EQ(report_test::pageCount(run / "Certificate.pdf"), 1);
    for (const char* file : {"FQCReport.pdf", "Certificate.pdf"}) {
        const std::string first = report_test::firstPageText(run / file);
        EXPECT_NE(first.find("Passed"), std::string::npos) << file;
        EXPECT_EQ(first.find("Failed"), std::string::npos) << file;
        EXPECT_EQ(first.find("IDS_"), std::string::npos) << file;
    }
    // The loop of 200 frames and the frame that closes it, every one tracked.
    EXPECT_EQ(number(*root, "Frames"), 201);

    // Each pair's measured distance against the printed room. The scanner
    // sees each marker from 1.0 to 1.3 m on tens of frames, where the main
    // job's ring markers come out within about 0.5 mm of the truth; the X
    // certificate asks 0.5 mm of every pair and the check 1.2 mm: the scan
    // keeps the X margin on every pair against the truth.
    const sim::QualityRoom room = sim::makeQualityRoom(1);
    const Tam::AttrContainer* pairs = root->getField(String(L"MarkerDistances"));
    ASSERT_TRUE(pairs);
    ASSERT_EQ(pairs->fields().size(), room.pairs.size());
    for (const Tam::AttrContainer::Field& f : pairs->fields()) {
        const Tam::AttrContainer& pair = *f.container;
        const std::string from = text(pair, "From"), to = text(pair, "To");
        const double truth = cv::norm(room.markerCentre(codeOf(from)) - room.markerCentre(codeOf(to)));
        const double measured = number(pair, "Measurement-m");
        EXPECT_NEAR(measured, truth, 0.0005) << from << " - " << to;
        EXPECT_EQ(text(pair, "Success"), "true") << from << " - " << to;
    }
    // Every corner marker of the room was measured.
    const Tam::AttrContainer* markers = root->getField(String(L"Markers"));
    ASSERT_TRUE(markers);
    EXPECT_EQ(markers->fields().size(), room.scene.markers().size());

    // The walls are exact planes: what the fit leaves is the scanner's own
    // noise, tenths of a millimetre at these distances, within the check's 1 mm.
    for (int n = 1; n <= 4; ++n) {
        const Tam::AttrContainer* plane = root->getField(String::fromUtf8("Plane" + std::to_string(n)));
        ASSERT_TRUE(plane) << n;
        const double rms = number(*plane, "PlaneRMS-mm");
        EXPECT_GT(rms, 0.05) << text(*plane, "PlaneName");
        EXPECT_LT(rms, 1.0) << text(*plane, "PlaneName");
        EXPECT_GE(number(*plane, "PointsCount"), 1000) << text(*plane, "PlaneName");
    }

    EXPECT_EQ(text(*root, "OrvandineX"), "true");

    // The main job's report closes with the check's verdict and its first page.
    const std::string report = readFile(project / "report.txt");
    EXPECT_NE(report.find("verdict: passed"), std::string::npos) << report;
    EXPECT_TRUE(fs::exists(project / "quality-check.png"));
    EXPECT_NE(readFile(project / "report.html").find("<img src=\"quality-check.png\""), std::string::npos);
}

// A marker printed 3 mm off its place (the room's files keep the nominal
// room): the pair it belongs to is measured that much longer or shorter, the
// check fails it and makes no certificate.
TEST(QualityCheckMainJob, AMovedMarkerFailsItsPairAndEarnsNoCertificate)
{
    const sim::QualityRoom room = sim::makeQualityRoom(1);
    // The first pair's first marker, moved within its wall along the pair's in-wall direction.
    const sim::QualityRoom::Pair& pair = room.pairs.front();
    // Corner markers are numbered wall by wall in polygon order, as the scene holds them.
    const std::vector<sim::RingMarker>& markers = room.scene.markers();
    const auto marker = std::find_if(markers.begin(), markers.end(), [&](const sim::RingMarker& m) { return m.code == pair.from; });
    ASSERT_NE(marker, markers.end());
    const int corner = static_cast<int>(marker - markers.begin());
    const cv::Vec3d normal = marker->normal;
    const cv::Vec3d d = room.markerCentre(pair.to) - room.markerCentre(pair.from);
    const cv::Vec3d inWall = d - normal * normal.dot(d);
    const cv::Vec3d shift = -cv::normalize(inWall) * 3.0; // millimetres, away from the pair's other marker
    char move[96];
    std::snprintf(move, sizeof move, "%d:%.6f,%.6f,%.6f", corner, shift[0], shift[1], shift[2]);
    // The pair grows by the shift's part along it (independent of the check: the printed geometry).
    sim::QualityRoomFaults faults;
    faults.movedMarker = corner;
    faults.markerShift = shift * 1e-3;
    const sim::QualityRoom printed = sim::makeQualityRoom(1, sim::kQualityRoomDotRadius, faults);
    const double grown = cv::norm(printed.markerCentre(pair.to) - printed.markerCentre(pair.from)) - pair.distance;
    ASSERT_GT(grown, 0.002) << "the move changes the pair by more than the check's 1.2 mm and the scan's 0.5 mm";

    const fs::path dir = scratchFolder("quality-moved-marker");
    fs::path run;
    const SmartPtr<Tam::AttrContainer> root = runQualityJob(dir, {"--main-job-quality-move-marker", move}, run);
    ASSERT_TRUE(root);
    EXPECT_EQ(text(*root, "Success"), "false");
    EXPECT_EQ(text(*root, "Error"), "At least on measurement error too high!");
    EXPECT_FALSE(fs::exists(run / "Certificate.pdf"));
    EXPECT_FALSE(fs::exists(run / "CertificateX.pdf"));
    const Tam::AttrContainer* pairs = root->getField(String(L"MarkerDistances"));
    ASSERT_TRUE(pairs);
    bool seen = false;
    for (const Tam::AttrContainer::Field& f : pairs->fields()) {
        const Tam::AttrContainer& p = *f.container;
        if (codeOf(text(p, "From")) != pair.from || codeOf(text(p, "To")) != pair.to) continue;
        seen = true;
        // Measured against the printed room within the scan's 0.5 mm (the passing test's margin).
        EXPECT_NEAR(number(p, "Measurement-m") - pair.distance, grown, 0.0005);
        EXPECT_EQ(text(p, "Success"), "false");
    }
    EXPECT_TRUE(seen) << "the moved marker's pair is in the report";
    EXPECT_NE(readFile(dir / "project" / "report.txt").find("verdict: failed"), std::string::npos);
}

} // namespace
