// The multi-board factory run's verdict, its refusal of an ident that would
// name folders outside the calibration data, the copy of the factory report
// data, and short played-back captures: a recording that ends before the
// planned positions (7), a stop before the first position, the files a run
// leaves and the colour image the detector sees on replay.
#include "tests/src/FactoryCalibration/MultiBoardWorld.h"

#include "src/FactoryCalibration/FactoryCalReportCreator.h"
#include "src/FactoryCalibration/FactoryReportData.h"
#include "tests/src/Calibration/ReadableReport.h"
#include "tests/src/Devices/HostLogText.h"
#include "tests/support/ScratchFolder.h"

#include "TamLib/HostSystem.h"

#include <cmath>
#include <limits>
#include <set>

namespace {

using namespace multiboard_run_test;

TEST(MultiBoardVerdict, EveryCameraBelowTheLimitAndNothingThatIsNotANumber)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::array<double, 3> rms;
        double limit;
        bool verdict;
    };
    const Case cases[] = {
        {{0.05, 0.08, 0.099}, 0.1, true},
        {{0.1, 0.05, 0.05}, 0.1, false},   // equal to the limit fails
        {{0.05, 0.05, 0.1}, 0.1, false},   // any camera
        {{0.05, nan, 0.05}, 0.1, false},   // a failed solve's RMS never passes
        {{0.05, 0.05, inf}, 0.1, false},
        {{0.11, 0.12, 0.13}, 0.15, true},  // the limit is the parameter's
        {{0.0, 0.0, 0.0}, 0.0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FactoryCalib::multiBoardVerdict(c.rms, c.limit), c.verdict)
            << c.rms[0] << " " << c.rms[1] << " " << c.rms[2] << " limit " << c.limit;
}

// Every path below a folder (relative), to see that nothing was made or changed.
std::set<std::string> tree(const fs::path& root)
{
    std::set<std::string> paths;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(root, ec))
        paths.insert(fs::relative(entry.path(), root).string());
    return paths;
}

class IdentDevice : public VgOrvandine {
public:
    explicit IdentDevice(String ident) : m_ident(std::move(ident)) {}
    String getCaptureDeviceIdent() const override { return m_ident; }

private:
    String m_ident;
};

TEST_F(MultiBoardReplay, AnIdentThatIsNoPlainFolderNameIsRefusedBeforeAnythingIsWritten)
{
    const fs::path root = fs::path(folder);
    const std::set<std::string> before = tree(root);
    const char* idents[] = {"../escape", "ORVANDINE_02\"123456", "ORVANDINE_..", "..", "a/b", "..\\x", "/tmp/x", ""};
    for (const char* ident : idents) {
        boxes.clear();
        IdentDevice dev{String(ident)};
        VgCaptureDevice::AttrContainerPtr output(new Tam::AttrContainer());
        output->init();
        EXPECT_EQ(resultNumber(FactoryCalib::calibrateCamerasMultiBoard(dev, nullptr, nullptr, output)), 2)
            << ident;
        ASSERT_EQ(boxes.size(), 1u) << ident;
        EXPECT_NE(boxes[0].find("cannot name a calibration folder"), std::string::npos) << boxes[0];
        EXPECT_EQ(output->findAttr<Tam::Attr<String>>(String(L"PDFReportFileName")), nullptr) << ident;
    }
    EXPECT_EQ(tree(root), before) << "no folder or file made, inside or outside the calibration data";
    EXPECT_FALSE(fs::exists(root.parent_path() / "escape"));
}

TEST(FactoryReportData, CopiesTheTopLevelFilesThatAreNewerIntoAFolderItCreates)
{
    scratch_test::ScratchFolder scratch("factory-report-data");
    const fs::path program = scratch / "program folder" / "kyr_host";
    const fs::path source = scratch / "program folder" / "OrvandineProduction" / "FactoryReport";
    fs::create_directories(source / "sub");
    std::ofstream(program) << "program";
    std::ofstream(source / "logo.png") << "logo";
    std::ofstream(source / "notes.txt") << "notes";
    std::ofstream(source / "sub" / "deep.txt") << "deep";
    Tam::setApplicationFilePath(String(program.c_str()));
    EXPECT_EQ(FactoryCalibrationHelpers::factoryReportFolder(), source);

    // A destination with blanks that does not exist yet: made, top level copied.
    const fs::path destination = scratch / "run folder" / "Statistics";
    FactoryCalibrationHelpers::copyReportData(String(destination.c_str()));
    EXPECT_EQ(tree(destination), (std::set<std::string>{"logo.png", "notes.txt"}));
    EXPECT_EQ(fileText(destination / "notes.txt"), "notes");

    // Unchanged sources copy nothing; a newer source replaces its copy, an older one does not.
    EXPECT_EQ(FactoryCalibrationHelpers::copyNewerFiles(source, destination), 0);
    std::ofstream(source / "notes.txt") << "notes, second edition";
    std::ofstream(source / "logo.png") << "old logo";
    const auto now = fs::last_write_time(destination / "logo.png");
    fs::last_write_time(source / "notes.txt", now + std::chrono::seconds(5));
    fs::last_write_time(source / "logo.png", now - std::chrono::seconds(5));
    EXPECT_EQ(FactoryCalibrationHelpers::copyNewerFiles(source, destination), 1);
    EXPECT_EQ(fileText(destination / "notes.txt"), "notes, second edition");
    EXPECT_EQ(fileText(destination / "logo.png"), "logo");

    // No report data at the station: nothing copied, nothing made.
    fs::remove_all(source);
    const fs::path other = scratch / "other";
    FactoryCalibrationHelpers::copyReportData(String(other.c_str()));
    EXPECT_FALSE(fs::exists(other));
    EXPECT_NE(hostLogText().find(" cmd: xcopy \"" + (source / "*").string() + "\" \"" + other.string() + "\"  /I /Y /D"),
              std::string::npos);
    Tam::setApplicationFilePath(String(L""));
}

// One small capture for the tests below: three positions.
class ShortMultiBoardReplay : public MultiBoardReplay {
protected:
    static void SetUpTestSuite()
    {
        s_scratch = std::make_unique<scratch_test::ScratchFolder>("multiboard-short");
        s_files = sim::writeMultiBoardCapture(plan(3), s_scratch->path() / "capture");
    }
    static void TearDownTestSuite() { s_scratch.reset(); }
    void SetUp() override
    {
        MultiBoardReplay::SetUp();
        install(s_files);
    }
    static inline std::unique_ptr<scratch_test::ScratchFolder> s_scratch;
    static inline sim::CaptureFiles s_files;
};

TEST_F(ShortMultiBoardReplay, ARecordingThatEndsBeforeThePlannedPositionsGivesSevenAfterSolvingWhatItHas)
{
    TestDevice& dev = replay();
    // The run's own finder, watched: the images it is handed.
    std::map<int, std::set<int>> imageChannels;
    std::map<int, int> markers;
    const FactoryCalib::MarkerFinder blobs = FactoryCalib::blobMarkerFinder();
    const auto watched = [&](int position, int channel, const cv::Mat& image, std::vector<Tam::CircularMarker>& found) {
        imageChannels[channel].insert(image.channels());
        blobs(position, channel, image, found);
        markers[channel] += static_cast<int>(found.size());
    };
    const std::string deviceBefore = fileText(deviceFile());

    EXPECT_EQ(run(dev, watched), 7) << "32 positions planned, the recording holds 3";

    EXPECT_EQ(imageChannels[10], std::set<int>{3}) << "the colour mosaic is demosaicked as live";
    EXPECT_EQ(imageChannels[20], std::set<int>{1});
    for (int channel : kChannels)
        EXPECT_GT(markers[channel], 3 * 40) << channel;
    const std::string log = hostLogText();
    std::size_t boardLines = 0;
    for (std::size_t at = log.find(" detected with "); at != std::string::npos; at = log.find(" detected with ", at + 1))
        ++boardLines;
    EXPECT_EQ(boardLines, 3u * 5u * 3u) << "one line per position, board and camera";

    // The run's files: its boards, the statistics and one error image per position and camera.
    const fs::path run = runFolder();
    ASSERT_FALSE(run.empty());
    EXPECT_EQ(tree(run / "boards"),
              (std::set<std::string>{"board_01.cpd", "board_02.cpd", "board_03.cpd", "board_04.cpd", "board_05.cpd"}));
    const std::string details = fileText(run / "Statistics" / "detailedResults.txt");
    EXPECT_NE(details.find("boardPosition id 5"), std::string::npos);
    EXPECT_NE(details.find("fr 2 cam 21 board "), std::string::npos) << details.substr(0, 400);
    for (int channel : kChannels) {
        char name[3][32];
        for (int k = 0; k < 3; ++k)
            std::snprintf(name[k], sizeof name[k], "fr_%02d_ch%02d.png", k, channel);
        EXPECT_EQ(errorImages(channel), (std::vector<std::string>{name[0], name[1], name[2]})) << channel;
    }
    EXPECT_TRUE(fs::exists(run / "camCalib.qvr"));

    // The values of the run, and a verdict that decides the saving.
    for (const wchar_t* key : {L"ColorCameraRMS", L"LeftCameraRMS", L"RightCameraRMS"})
        EXPECT_TRUE(std::isfinite(value(key))) << String(key).stringAnsi();
    EXPECT_DOUBLE_EQ(value(L"FactoryCalMaxRMS"), 0.1);
    EXPECT_EQ(fs::exists(runCalibration()), verdict());
    EXPECT_EQ(fileText(deviceFile()) != deviceBefore, verdict());

    // The report the calibrate entry makes from these results: a PDF a person
    // reads, the cameras' RMS against the limit on page 1 and each camera's
    // residuals drawn from the run.
    EXPECT_EQ(FactoryCalReportCreator::createReport(results), 0);
    const fs::path pdf = run / "camCalib.pdf";
    report_test::ReportExpectation readable;
    readable.verdict = verdict() ? report_test::Verdict::Passed : report_test::Verdict::Failed;
    readable.verdictWord = verdict() ? "Passed" : "Failed";
    readable.firstPage = {"Factory camera calibration (coded boards)", "ORVANDINE_02123456",
                          "Reprojection RMS, colour camera", "at most 0.100 px"};
    readable.minPages = 2;
    report_test::expectReadableReport(pdf, readable);
    for (int channel : kChannels) {
        const cv::Mat picture = cv::imread((run / "Statistics" / ("residuals" + std::to_string(channel) + ".png")).string());
        EXPECT_GT(picture.cols, 600) << channel;
    }
    EXPECT_GE(report_test::imageCount(pdf), 3) << "one residual picture per camera";
    const std::string pages = report_test::allText(pdf);
    for (const char* shown : {"Residuals over the camera images", "Colour camera", "Left infrared camera"})
        EXPECT_NE(pages.find(shown), std::string::npos) << shown;
}

TEST_F(ShortMultiBoardReplay, AStopBeforeTheFirstPositionSolvesNothingAndSavesNothing)
{
    TestDevice& dev = replay();
    const std::string deviceBefore = fileText(deviceFile());
    dev.stop(true);
    EXPECT_EQ(run(dev), 1);
    EXPECT_FALSE(verdict());
    for (int channel : kChannels)
        EXPECT_TRUE(errorImages(channel).empty()) << channel;
    EXPECT_TRUE(fs::exists(runFolder() / "Statistics" / "detailedResults.txt"));
    EXPECT_FALSE(fs::exists(runCalibration()));
    EXPECT_EQ(fileText(deviceFile()), deviceBefore);

    // Its report still renders: nothing solved, and it says so.
    EXPECT_EQ(FactoryCalReportCreator::createReport(results), 0);
    report_test::ReportExpectation readable;
    readable.verdict = report_test::Verdict::Failed;
    readable.verdictWord = "Failed";
    readable.firstPage = {"Missing from this report", "not solved: no board was seen, or the run ended first"};
    report_test::expectReadableReport(runFolder() / "camCalib.pdf", readable);
}

TEST_F(ShortMultiBoardReplay, WithoutBoardsNothingIsCapturedAndWithoutTheDefaultCalibrationNothingIsSaved)
{
    // No board folder where the option points.
    setPluginOptionValue<String>(L"CameraCalibrationFile", String((fs::path(folder) / "elsewhere" / "x.qvr").c_str()));
    {
        TestDevice& dev = replay();
        EXPECT_EQ(run(dev), -1);
        EXPECT_FALSE(fs::exists(runFolder() / "camCalib.qvr"));
        dev.release();
    }
    // A good calibration, but no default record to put it in: 10, nothing saved.
    setPluginOptionValue<String>(L"CameraCalibrationFile", String(files.recording.c_str()));
    Vek_1_1::SmartPtr<VgCalibrationFileBase> names(new VgCalibrationFileBase());
    EXPECT_EQ(names->init(String(ident().c_str()), KyrStartup::calibrationFolders().configFile, true), 0);
    String defaultFile;
    names->getCameraCalibDefaultCalib(defaultFile);
    fs::remove(fs::path(defaultFile.wstr()));
    TestDevice& dev = replay();
    const std::string deviceBefore = fileText(deviceFile());
    const int code = run(dev, TruthMarkers(files, 0.02).finder());
    ASSERT_TRUE(verdict()) << "three exact positions calibrate well";
    EXPECT_EQ(code, 10);
    EXPECT_FALSE(fs::exists(runCalibration()));
    EXPECT_EQ(fileText(deviceFile()), deviceBefore);
}

} // namespace
