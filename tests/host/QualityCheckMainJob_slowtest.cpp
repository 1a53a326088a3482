// The final quality check on a real scan of the quality room: the main job
// (a short scan with the true calibration, then the quality stage) records
// the room on its path, processes it as a user does and runs
// "KyrCmd:FinalQualityCheck" through the steps it queues; the check's
// stored report is read back and its figures scored against the room's truth.
#include "tests/support/HostProcess.h"

#include "sim/calibration/QualityRoom.h"

#include "KyrFile/KyrFile.h"
#include "TamLib/Attr.h"
#include "TamLib/AttrContainer.h"

#include <gtest/gtest.h>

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

TEST(QualityCheckMainJob, ARealScanOfTheRoomPassesWithDistancesAndWallsTrueToTheRoom)
{
    const fs::path dir = scratchFolder("quality-main-job");
    const fs::path project = dir / "project";
    const auto result = runHost({"--main-job", "--main-job-true-calibration", "--main-job-frames", "24",
                                 "--main-job-quality-frames", "180", "--project", project.string(), "--",
                                 "-processMarker"},
                                dir);
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;

    const std::vector<fs::path> reports = filesNamed(dir / "data", "FQCReport.attr");
    ASSERT_EQ(reports.size(), 1u) << "one check, one report";
    SmartPtr<Tam::AttrContainer> root(new Tam::AttrContainer());
    root->init(Tam::CreateType::Default, nullptr);
    ASSERT_EQ(KyrFile::read(*root, String(reports.front().wstring())), 0);
    const fs::path run = reports.front().parent_path();

    EXPECT_EQ(text(*root, "Success"), "true") << text(*root, "Error");
    EXPECT_EQ(text(*root, "Error"), "None");
    for (const char* file : {"FQCReport.pdf", "Certificate.pdf", "FQCLog.log"})
        EXPECT_TRUE(fs::exists(run / file)) << file;
    // The loop of 180 frames and the frame that closes it.
    const double frames = number(*root, "Frames");
    EXPECT_GE(frames, 180);
    EXPECT_LE(frames, 181);

    // Each pair's measured distance against the printed room. The scanner
    // sees each marker from about 0.65 m on many frames; the check passes a
    // pair within 1.2 mm of its nominal distance, and the printed room is the
    // nominal one, so a pass means within 1.2 mm of the truth as well; the
    // scan must keep that margin on every pair.
    const sim::QualityRoom room = sim::makeQualityRoom(1);
    const Tam::AttrContainer* pairs = root->getField(String(L"MarkerDistances"));
    ASSERT_TRUE(pairs);
    ASSERT_EQ(pairs->fields().size(), room.pairs.size());
    for (const Tam::AttrContainer::Field& f : pairs->fields()) {
        const Tam::AttrContainer& pair = *f.container;
        const std::string from = text(pair, "From"), to = text(pair, "To");
        const double truth = cv::norm(room.markerCentre(codeOf(from)) - room.markerCentre(codeOf(to)));
        const double measured = number(pair, "Measurement-m");
        EXPECT_NEAR(measured, truth, 0.0012) << from << " - " << to;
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

    // The main job's report closes with the check's verdict and its first page.
    const std::string report = readFile(project / "report.txt");
    EXPECT_NE(report.find("verdict: passed"), std::string::npos) << report;
    EXPECT_TRUE(fs::exists(project / "quality-check.png"));
    EXPECT_NE(readFile(project / "report.html").find("<img src=\"quality-check.png\""), std::string::npos);
}

} // namespace
