// The documents of the final quality check as a person reads them: the
// report and the certificates of the simulated room rendered to PDF and
// read back through their text (pdftotext) and their first page as a
// picture (pdftoppm); the wall maps drawn from the run's points; a room that
// fails, or whose check could not measure everything, still gives a report
// that says so.
#include "tests/src/Calibration/ReportFiles.h"
#include "tests/src/Production/QualityRoomModel.h"
#include "tests/support/PluginFixture.h"
#include "tests/support/ScratchFolder.h"

#include "src/Base/PluginOption.h"
#include "src/Production/QualityCheckPictures.h"
#include "src/Production/QualityFunctors.h"
#include "src/Production/QualityReportTable.h"

#include "Shell/Process.h"
#include "TamLib/SyncMessageBox.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace Tam = Tamv6m2p4i30t0;
namespace fs = std::filesystem;
using qualityroom_test::QualityRoomModel;
using qualityroom_test::RoomOptions;
using Vek_1_1::String;

namespace {

// No-break spaces (between a number and its unit) read as blanks.
std::string plain(std::string text)
{
    for (std::size_t at; (at = text.find("\xc2\xa0")) != std::string::npos;) text.replace(at, 2, " ");
    return text;
}

std::string allText(const fs::path& pdf)
{
    const Shell::RunResult r = Shell::run("/usr/bin/pdftotext", {"-layout", pdf.string(), "-"});
    return r.succeeded() ? plain(r.output) : std::string();
}

std::string firstPage(const fs::path& pdf) { return plain(report_test::firstPageText(pdf)); }

// Page 1 at 50 dpi as a BGR image.
cv::Mat firstPagePicture(const fs::path& pdf, const fs::path& scratch)
{
    const fs::path stem = scratch / (pdf.stem().string() + "-page");
    const Shell::RunResult r =
        Shell::run("/usr/bin/pdftoppm", {"-f", "1", "-l", "1", "-png", "-r", "50", "-singlefile", pdf.string(), stem.string()});
    return r.succeeded() ? cv::imread(stem.string() + ".png") : cv::Mat();
}

// Pixels of the verdict colours (the sheets' green and red bars).
int pixelsNear(const cv::Mat& image, const cv::Scalar& bgr)
{
    if (image.empty()) return 0;
    cv::Mat mask;
    cv::inRange(image, bgr - cv::Scalar(30, 30, 30), bgr + cv::Scalar(30, 30, 30), mask);
    return cv::countNonZero(mask);
}
const cv::Scalar kPassGreen(52, 123, 30), kFailRed(32, 0, 176);

// The line of `text` that holds `label`, from the label on; empty when none.
std::string lineAfter(const std::string& text, const std::string& label)
{
    const std::size_t at = text.find(label);
    if (at == std::string::npos) return {};
    const std::size_t end = text.find('\n', at);
    return text.substr(at + label.size(), end == std::string::npos ? std::string::npos : end - at - label.size());
}

// The first number of `text` printed with seven or more decimals; empty when none.
std::string rawNumber(const std::string& text)
{
    const auto digit = [&](std::size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
    for (std::size_t at = text.find('.'); at != std::string::npos; at = text.find('.', at + 1)) {
        if (at == 0 || !digit(at - 1)) continue;
        std::size_t end = at + 1;
        while (digit(end)) ++end;
        if (end - at - 1 >= 7) return text.substr(at - 1, end - at + 1);
    }
    return {};
}

// What every page of every document must keep to: no resource id, no raw
// many-digit number, each label of the title block followed by its value.
void expectReadable(const fs::path& pdf)
{
    SCOPED_TRACE(pdf.filename().string());
    const std::string text = allText(pdf);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find("IDS_"), std::string::npos);
    EXPECT_EQ(rawNumber(text), "") << "a number printed to many digits";
    const std::string first = firstPage(pdf);
    for (const char* label : {"Serial number", "Date", "Operator", "Software version", "Scanner", "Result"}) {
        const std::string rest = lineAfter(first, label);
        EXPECT_NE(rest.find_first_not_of(' '), std::string::npos) << label << " has no value on page 1";
    }
}

// The corner index (wall by wall, polygon order) of the first pair's first marker.
int cornerOfFirstPair()
{
    const sim::QualityRoom room = sim::makeQualityRoom(1);
    int index = 0;
    for (const sim::QualityRoom::Wall& wall : room.walls)
        for (int code : wall.corners) {
            if (code == room.pairs.front().from) return index;
            ++index;
        }
    return -1;
}

class QualityCheckDocuments : public ::testing::Test {
protected:
    void SetUp() override
    {
        setPluginOptionValue<String>(L"FQCPrefix", String(L"1A"));
        setPluginOptionValue<bool>(L"FQCAskForStore", false);
        Tam::setMessageBoxPresenter([](const String&, unsigned, bool) { return Tam::MessageBoxAnswer::Ok; });
    }
    void TearDown() override { Tam::setMessageBoxPresenter({}); }

    // Runs the check on the room; the folder of its report ("FQCReport.xml").
    fs::path check(const RoomOptions& options)
    {
        fs::remove_all(folder.path() / "data");
        const QualityRoomModel room(folder.path() / "room", options);
        Production::RunFQCAnalysis functor(room.sequence);
        functor.call();
        std::error_code ec;
        for (fs::recursive_directory_iterator it(folder.path() / "data", ec), end; !ec && it != end; it.increment(ec))
            if (it->path().filename() == "FQCReport.xml") return it->path().parent_path();
        return {};
    }

    PluginTest::PluginRun plugin;
    scratch_test::ScratchFolder folder{"fqc-documents"};
};

TEST_F(QualityCheckDocuments, APassingRoomReadsOnAFewPagesWithItsVerdictFirst)
{
    const fs::path run = check(RoomOptions{});
    ASSERT_FALSE(run.empty());
    // The 16-marker room: the report on a few pages, each certificate on one.
    for (const auto& [file, most] : {std::pair{"FQCReport.pdf", 6}, std::pair{"Certificate.pdf", 1},
                                     std::pair{"CertificateX.pdf", 1}}) {
        const int pages = report_test::openedPages(run / file);
        EXPECT_GE(pages, 1) << file;
        EXPECT_LE(pages, most) << file;
        expectReadable(run / file);
        const std::string first = firstPage(run / file);
        EXPECT_NE(lineAfter(first, "Result").find("Passed"), std::string::npos) << file;
        EXPECT_NE(first.find("ORVANDINE_OV1A23456"), std::string::npos) << file;
        EXPECT_EQ(first.find("Failed"), std::string::npos) << file;
        // The deciding figures against their limits, in millimetres.
        const std::string distances = lineAfter(first, "Marker distances: largest error (6)");
        EXPECT_NE(distances.find(" mm"), std::string::npos) << file << distances;
        EXPECT_NE(distances.find("at most 1.200 mm"), std::string::npos) << file << distances;
        EXPECT_NE(lineAfter(first, "Frames of the recording").find("at least 160"), std::string::npos) << file;
        for (const char* wall : {"Wall Wall_1: plane RMS", "Wall Wall_2: plane RMS", "Wall Wall_3: points", "Wall Wall_4: points"})
            EXPECT_NE(lineAfter(first, wall).find("within limit"), std::string::npos) << file << " " << wall;
        const cv::Mat page = firstPagePicture(run / file, folder.path());
        EXPECT_GT(pixelsNear(page, kPassGreen), 800) << file << ": the green verdict on page 1";
        EXPECT_LT(pixelsNear(page, kFailRed), 300) << file << ": only the plot's limit lines are red";
    }
    EXPECT_NE(lineAfter(firstPage(run / "Certificate.pdf"), "Certified maximum marker-distance error").find("1.500 mm"),
              std::string::npos);
    EXPECT_NE(lineAfter(firstPage(run / "CertificateX.pdf"), "Certified maximum marker-distance error").find("1.000 mm"),
              std::string::npos);

    // The detail: every pair and marker in one table each, the pictures beside it.
    const std::string text = allText(run / "FQCReport.pdf");
    EXPECT_NE(text.find("Marker_002375"), std::string::npos);
    EXPECT_NE(text.find("500.000 mm"), std::string::npos) << "the first pair's nominal distance";
    for (const char* picture : {"FQCMarkerDistances.png", "FQCFrameWise.png", "FQCPlane1.png", "FQCPlane4.png"}) {
        const cv::Mat image = cv::imread((run / picture).string());
        EXPECT_GT(image.cols, 400) << picture;
        EXPECT_NE(report_test::contents(run / "FQCReport.htm").find(std::string("src=\"") + picture + "\""), std::string::npos)
            << picture;
    }
}

// Each room that fails, or that the check could not measure in full, still
// renders; page 1 says so in words and in red, and the detail names what is
// missing.
TEST_F(QualityCheckDocuments, AFailedOrIncompleteCheckSaysWhyOnItsFirstPage)
{
    struct Case {
        const char* name;
        RoomOptions options;
        const char* firstPage;  // on page 1 besides "FAILED"
        const char* detail;     // somewhere in the report
    };
    std::vector<Case> cases;
    {
        Case sagged{"sagged wall", {}, "At least on measurement error too high!", "Wall_1"};
        sagged.options.saggedWall = 0;
        sagged.options.sag = 0.005;
        cases.push_back(sagged);
        Case few{"150 frames", {}, "Frames captured: 150", "Frames of the recording"};
        few.options.frames = 150;
        cases.push_back(few);
        Case noPlanes{"no plane file", {}, "No wall was analysed", "Missing from this report"};
        noPlanes.options.planeFile = false;
        cases.push_back(noPlanes);
        Case missing{"missing marker", {}, "not measured", "none (marker missing)"};
        missing.options.faults.missingMarker = cornerOfFirstPair();
        cases.push_back(missing);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path run = check(c.options);
        ASSERT_FALSE(run.empty());
        const fs::path pdf = run / "FQCReport.pdf";
        const int pages = report_test::openedPages(pdf);
        EXPECT_GE(pages, 1);
        EXPECT_LE(pages, 6);
        expectReadable(pdf);
        const std::string first = firstPage(pdf);
        EXPECT_NE(lineAfter(first, "Result").find("Failed"), std::string::npos);
        EXPECT_EQ(first.find("Passed"), std::string::npos);
        EXPECT_NE(first.find(c.firstPage), std::string::npos) << first;
        EXPECT_NE(allText(pdf).find(c.detail), std::string::npos);
        const cv::Mat page = firstPagePicture(pdf, folder.path());
        EXPECT_GT(pixelsNear(page, kFailRed), 800) << "the red verdict on page 1";
        EXPECT_LT(pixelsNear(page, kPassGreen), 300);
    }
}

// The table of many runs as a document: a passing and a failing run of one
// scanner give one landscape page whose title block names that scanner and
// whose verdict says one of the two runs failed; a folder without runs still
// gives a document that says it found none.
TEST_F(QualityCheckDocuments, TheTableOfManyRunsReadsAsOnePage)
{
    const fs::path runs = folder.path() / "runs";
    RoomOptions few;
    few.frames = 150;
    for (const auto& [name, options] : {std::pair{"a", RoomOptions{}}, std::pair{"b", few}}) {
        const fs::path run = check(options);
        ASSERT_FALSE(run.empty()) << name;
        fs::create_directories(runs / name);
        fs::copy(run / "FQCReport.attr", runs / name / "FQCReport.attr");
    }
    ASSERT_EQ(Production::createReportTable(String(runs.string()), String(L"FQCReport.attr"), String(L"FQCReport.txt")), 0);
    const fs::path pdf = runs / "FQCReportTable.pdf";
    EXPECT_EQ(report_test::pageCount(pdf), 1);
    EXPECT_EQ(report_test::pageSize(pdf).find("842 x 595"), 0u) << report_test::pageSize(pdf);
    expectReadable(pdf);
    const std::string first = firstPage(pdf);
    EXPECT_NE(lineAfter(first, "Result").find("Failed"), std::string::npos) << first;
    EXPECT_NE(first.find("1 / 2 runs failed"), std::string::npos);
    EXPECT_NE(lineAfter(first, "Serial number").find("ORVANDINE_OV1A23456"), std::string::npos);
    EXPECT_NE(lineAfter(first, "Runs passed").find("at least 2"), std::string::npos);
    EXPECT_NE(first.find("Frames captured: 150"), std::string::npos) << "the failed run's reason";
    EXPECT_NE(first.find("a/FQCReport.attr"), std::string::npos);
    EXPECT_NE(first.find("b/FQCReport.attr"), std::string::npos);
    EXPECT_GT(pixelsNear(firstPagePicture(pdf, folder.path()), kFailRed), 800);

    const fs::path none = folder.path() / "none";
    fs::create_directories(none);
    ASSERT_EQ(Production::createReportTable(String(none.string()), String(L"FQCReport.attr"), String(L"FQCReport.txt")), 0);
    const std::string empty = firstPage(none / "FQCReportTable.pdf");
    EXPECT_NE(empty.find("No quality-check report was found"), std::string::npos) << empty;
    EXPECT_NE(lineAfter(empty, "Result").find("Incomplete"), std::string::npos);
    EXPECT_EQ(empty.find("IDS_"), std::string::npos);
}

// The sagged wall's map shows the sag at the wall's middle; a flat wall's
// map stays pale (its 0.3 mm noise against the 2 mm saturation).
TEST_F(QualityCheckDocuments, TheWallMapShowsASagWhereItIs)
{
    RoomOptions options;
    options.saggedWall = 0;
    options.sag = 0.005;
    const fs::path run = check(options);
    ASSERT_FALSE(run.empty());
    const auto saturation = [&](const char* file) {
        const cv::Mat map = cv::imread((run / file).string());
        if (map.empty()) return -1.0;
        // The map's middle (the map spans x 20..480, y 40..500 of the picture).
        const cv::Scalar mean = cv::mean(map(cv::Rect(230, 250, 40, 40)));
        return std::abs(mean[2] - mean[0]);
    };
    EXPECT_GT(saturation("FQCPlane1.png"), 100.0) << "the sag is millimetres off the fitted plane";
    EXPECT_LT(saturation("FQCPlane2.png"), 40.0) << "a flat wall";
}

// A flat wall with a bump in front of its plane and a dent behind it: the
// map puts red on the bump, blue on the dent, white between.
TEST(QualityCheckPictures, AWallMapColoursEachSideOfThePlane)
{
    Production::WallPoints wall;
    wall.position = {0, 0, 1};
    wall.normal = {0, 0, 1};
    wall.corners = {{-0.5, -0.5, 1}, {0.5, -0.5, 1}, {0.5, 0.5, 1}, {-0.5, 0.5, 1}};
    const cv::Point2d bump(-0.25, 0.0), dent(0.25, 0.0);
    for (double x = -0.5; x <= 0.5; x += 0.005)
        for (double y = -0.5; y <= 0.5; y += 0.005) {
            double z = 1.0;
            if (std::hypot(x - bump.x, y - bump.y) < 0.08) z += 0.003;
            if (std::hypot(x - dent.x, y - dent.y) < 0.08) z -= 0.003;
            wall.points.emplace_back(x, y, z);
        }
    const cv::Mat image = Production::drawWallResiduals(wall, "test wall", 2.0);
    ASSERT_FALSE(image.empty());
    // The 1 m square fills the 460 px map less its 16 px margin: 428 px per metre, centred at (250, 270).
    const auto at = [&](cv::Point2d p) {
        return cv::mean(image(cv::Rect(static_cast<int>(250 + p.x * 428) - 5, static_cast<int>(270 - p.y * 428) - 5, 10, 10)));
    };
    const cv::Scalar red = at(bump), blue = at(dent), white = at({0.0, 0.3});
    EXPECT_GT(red[2] - red[0], 120) << "bump: red";
    EXPECT_GT(blue[0] - blue[2], 120) << "dent: blue";
    EXPECT_GT(white[0], 230);
    EXPECT_GT(white[2], 230);

    // Fewer than three points: a note, no map.
    Production::WallPoints empty;
    empty.normal = {0, 0, 1};
    empty.points = {{0, 0, 0}};
    const cv::Mat note = Production::drawWallResiduals(empty, "empty wall", 2.0);
    std::vector<cv::Mat> channels;
    cv::split(note, channels);
    cv::Mat spread;
    cv::absdiff(channels[0], channels[2], spread);
    EXPECT_EQ(cv::countNonZero(spread > 60), 0) << "no coloured cell and no colour bar without a map";
}

} // namespace
