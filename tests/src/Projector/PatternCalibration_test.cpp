// The projector pattern calibration's pieces: the left-right pairing through
// the board plane, the plane test, the device-memory progress and the button
// handlers, and the run's early exits on the simulated scanner with the host
// log given back after each.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>

#include <opencv2/imgproc.hpp>

#include "TamLib/HostSystem.h"
#include "src/Base/VgCalibrationReport.h"
#include "src/Projector/PatternCalibrationTools.h"
#include "src/Calibration/ReportTools.h"
#include "src/Projector/ProjectorDeviceAccess.h"
#include "tests/src/Calibration/ReadableReport.h"
#include "tests/src/Projector/PatternRunFixture.h"

using namespace pattern_test;
using namespace Kyr::Projector;

TEST(PatternPairing, RightDotsWithNoneOrTwoCandidatesAreDropped)
{
    // Predicted left positions; right dots placed against them.
    const std::vector<cv::Point2f> left = {{100, 100}, {200, 100}, {203, 100}, {300, 300}, {400, 400}};
    struct Case {
        cv::Point2f right;
        int pairedWith; // -1: dropped
        const char* why;
    };
    const Case cases[] = {
        {{100.5f, 100.5f}, 0, "one candidate"},
        {{201.5f, 100.0f}, -1, "two candidates within 2 px"},
        {{150.0f, 150.0f}, -1, "no candidate"},
        {{301.99f, 300.0f}, 3, "just inside 2 px"},
        {{302.01f, 300.0f}, -1, "just outside 2 px"},
        {{399.0f, 400.0f}, 4, "a left dot pairs with a first right dot"},
        {{401.0f, 400.0f}, 4, "and with a second one"},
    };
    std::vector<cv::Point2f> right;
    for (const Case& c : cases)
        right.push_back(c.right);
    const std::vector<DotPair> pairs = pairDots(left, right);
    std::vector<int> partner(right.size(), -1);
    for (const DotPair& p : pairs)
        partner[static_cast<std::size_t>(p.right)] = p.left;
    for (std::size_t j = 0; j < right.size(); ++j)
        EXPECT_EQ(partner[j], cases[j].pairedWith) << cases[j].why;
}

// The kd-tree's pairs equal those of comparing every pair of dots.
TEST(PatternPairing, AgreesWithTheExhaustiveComparison)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 400.0f);
    std::vector<cv::Point2f> left(3000), right(3000);
    for (auto& p : left)
        p = {u(rng), u(rng)};
    for (auto& p : right)
        p = {u(rng), u(rng)};
    std::vector<int> expected(right.size(), -1);
    for (std::size_t j = 0; j < right.size(); ++j) {
        int count = 0, which = -1;
        for (std::size_t i = 0; i < left.size(); ++i) {
            const cv::Point2f d = right[j] - left[i];
            if (d.x * d.x + d.y * d.y < 4.0f) {
                ++count;
                which = static_cast<int>(i);
            }
        }
        if (count == 1)
            expected[j] = which;
    }
    std::vector<int> got(right.size(), -1);
    for (const DotPair& p : pairDots(left, right))
        got[static_cast<std::size_t>(p.right)] = p.left;
    EXPECT_EQ(got, expected);
    EXPECT_GT(std::count_if(expected.begin(), expected.end(), [](int v) { return v >= 0; }), 200);
}

TEST(PatternPlaneTest, ToleranceIsOneCentimetreUpToOneMetreThenGrowsWithTheSquare)
{
    const cv::Vec3d n(0, 0, 1);
    struct Case {
        double d, z;
        bool kept;
    };
    // At 2 m the tolerance is 4 cm, at 0.5 m and 1 m it is 1 cm.
    const Case cases[] = {{2.0, 2.039, true}, {2.0, 1.961, true},  {2.0, 2.041, false}, {0.5, 0.509, true},
                          {0.5, 0.511, false}, {1.0, 0.991, true}, {1.0, 1.011, false}};
    for (const Case& c : cases)
        EXPECT_EQ(nearBoardPlane(cv::Point3f(0.1f, -0.2f, static_cast<float>(c.z)), n, c.d), c.kept)
            << "d " << c.d << " z " << c.z;
}

// The frame's three mark shapes drawn as cv::circle draws them, on a
// textured image: overlapping marks, marks cut by the image's edges, centres
// between pixels (rounded as cv::circle rounds them) and a NaN centre (none).
// Two levels: cv::circle's own rounding of its blend.
TEST(PatternDotMarks, DrawLikeCvCircleToWithinTwoLevels)
{
    struct Shape {
        int radius, thickness, lineType;
    };
    const std::vector<cv::Point2f> centres = {{20.4f, 17.6f}, {22.0f, 18.0f}, {0.0f, 0.0f},  {-2.0f, 30.0f},
                                              {63.0f, 47.5f}, {40.5f, 40.5f}, {41.5f, 40.5f}, {30.0f, 70.0f}};
    for (const Shape sh : {Shape{2, cv::FILLED, cv::LINE_AA}, Shape{3, 1, cv::LINE_AA}, Shape{5, 1, cv::LINE_8}}) {
        SCOPED_TRACE(sh.radius);
        cv::Mat expected(48, 64, CV_8UC3);
        cv::randu(expected, cv::Scalar::all(0), cv::Scalar::all(255));
        cv::Mat got = expected.clone();
        const cv::Scalar colours[] = {{0, 0, 255}, {0, 255, 255}, {0, 255, 0}};
        const DotMarks marks(sh.radius, sh.thickness, sh.lineType);
        for (std::size_t k = 0; k < centres.size(); ++k) {
            const cv::Scalar& c = colours[k % 3];
            cv::circle(expected, centres[k], sh.radius, c, sh.thickness, sh.lineType);
            marks.draw(got, centres[k], c);
        }
        marks.draw(got, cv::Point2f(std::nanf(""), 3.0f), colours[0]);
        cv::Mat diff;
        cv::absdiff(expected, got, diff);
        double worst = 0.0;
        cv::minMaxLoc(diff.reshape(1), nullptr, &worst);
        EXPECT_LE(worst, 2.0);
    }
}

TEST(PatternCallbacks, TransferLogsOnceAtItsEndAndHandlersSetTheDeviceRequests)
{
    Tam::Models::clearLog();
    VgOrvandineBaseMemory::EepromAccessCallbackData data;
    data.requested = 2048;
    for (data.transferred = 32; data.transferred <= 2048; data.transferred += 32)
        eepromAccessCb(data);
    int lines = 0;
    for (const auto& l : Tam::Models::logLines())
        lines += l.text.stringAnsi() == "Transferred 2048 of 2048 bytes to/from device memory." ? 1 : 0;
    EXPECT_EQ(lines, 1);

    VgOrvandine device;
    EXPECT_FALSE(ProjectorDeviceAccess::useFrameRequested(device));
    useFrameCB(0, &device);
    EXPECT_TRUE(ProjectorDeviceAccess::useFrameRequested(device));
    EXPECT_FALSE(ProjectorDeviceAccess::skipFrameRequested(device));
    nextFrameCB(0, &device);
    EXPECT_TRUE(ProjectorDeviceAccess::skipFrameRequested(device));
}

namespace {

// A small capture (two bright frames) opened on the simulated scanner.
struct ExitRun {
    scratch_test::ScratchFolder scratch{"pattern-exit"};
    sim::CaptureFiles files;
    ScriptedBoxes boxes;
    VgOrvandine device;

    ExitRun()
    {
        sim::ProjectorPlan plan;
        plan.brightFrames = 2;
        plan.allFrames = 0;
        files = sim::writeProjectorCapture(plan, scratch / "capture");
        VgCaptureDevice::setCalibrationFolder(String(files.folder.string()));
        EXPECT_TRUE(device.open(String(files.recording.string()), String(L""), nullptr));
        // A host log of its own, to be given back as it was.
        EXPECT_TRUE(Tam::Models::setLogFile(String((scratch / "host.log").string()), nullptr));
        Tam::Models::setLoggingLevel(3);
        Tam::Models::switchLogTo(true, true);
    }
    ~ExitRun()
    {
        Tam::Models::setLogFile(String(L""), nullptr);
        Tam::Models::setLoggingLevel(1000);
        VgCaptureDevice::setCalibrationFolder(String(L""));
    }
    VgCaptureDevice::AttrContainerPtr output{new Tam::AttrContainer()};

    int calibrate(bool quiet)
    {
        VgCaptureDevice::AttrContainerPtr input(new Tam::AttrContainer());
        setAttrValue<bool>(*input, L"Quiet", quiet);
        output = VgCaptureDevice::AttrContainerPtr(new Tam::AttrContainer());
        return device.calibrate(1, input, output);
    }
    // The run's report files of one extension, wherever the run left its folder.
    std::vector<fs::path> reports(const char* extension) const
    {
        std::vector<fs::path> found;
        for (const auto& e : fs::recursive_directory_iterator(scratch.path()))
            if (e.path().filename() == std::string("projCalibReport") + extension)
                found.push_back(e.path());
        return found;
    }
};

} // namespace

// Each early exit: its result, its message (shown unless quiet), the host
// log given back, and no report service left running.
TEST(PatternExits, ResultsMessagesAndTheHostLogGivenBack)
{
    struct Case {
        const char* name;
        int result;
        const char* message;
    };
    const Case cases[] = {
        {"no projector camera", 3, nullptr},
        {"no doe.yml", 2, "DOE definition file not found. Expected it at "},
        {"unreadable board", 9, "Can not load marker data from "},
    };
    for (const Case& c : cases)
        for (const bool quiet : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (quiet ? ", quiet" : ""));
            ExitRun run;
            const std::string name = c.name;
            installInputs(run.files, true, name != "no doe.yml");
            if (name == "no projector camera")
                ProjectorDeviceAccess::calibration(run.device).setCameraCalibration(VgCaptureCalibration::kProjector, nullptr);
            if (name == "unreadable board")
                std::ofstream(inputFolder() / "calibParams.yml") << "not a board\n";
            const LogState before = LogState::now();
            Tam::Models::clearLog();
            EXPECT_EQ(run.calibrate(quiet), c.result);
            EXPECT_EQ(LogState::now(), before);
            EXPECT_FALSE(VgCalibrationReport::getService());
            if (c.message) {
                EXPECT_TRUE(logHas(c.message));
                EXPECT_EQ(run.boxes.saw(c.message), !quiet);
                if (name == "no doe.yml") {
                    EXPECT_TRUE(logHas((inputFolder() / "doe.yml").string()));
                }
            } else {
                EXPECT_TRUE(logHas(" cannot acces projector calibration"));
            }
            // Quiet: no box of the run's own (the report tools' question is asked regardless).
            if (quiet) {
                for (const std::string& t : run.boxes.texts)
                    EXPECT_TRUE(t.starts_with("Production tools") || t.starts_with("Continuing without")) << t;
            }
            // The run's own log holds its lines, the host's log file not.
            EXPECT_TRUE(logHas("Orvandine ORVANDINE_"));
        }
}

// Two bright frames are too few for the steps: the run ends without a result
// (2) and its report, marked unfinished, is made as HTML and PDF beside the
// XML. Without the projector's style sheet in the report tools the run says
// so (log, and a box unless quiet) naming the missing file, and leaves no
// HTML or PDF behind. Without any report tools the user is told at the start
// and the run makes no PDF without a fault of its own. "reportPdf" is never
// set for an unfinished run.
TEST(PatternReport, TheUnfinishedRunsReportOpensAndAMissingStyleSheetIsToldByName)
{
    enum class Tools { Shipped, WithoutTheSheet, None };
    for (const Tools tools : {Tools::Shipped, Tools::WithoutTheSheet, Tools::None})
        for (const bool quiet : {false, true}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(tools)) + (quiet ? ", quiet" : ""));
            ExitRun run;
            installInputs(run.files);
            const fs::path program = run.scratch / "program" / "kyr_host";
            const fs::path shipped = ReportTools::toolsFolder();
            if (tools != Tools::Shipped) {
                fs::create_directories(program.parent_path());
                Tam::setApplicationFilePath(String(program.string()));
            }
            if (tools == Tools::WithoutTheSheet) {
                fs::copy(shipped, program.parent_path() / "XMLToPDF", fs::copy_options::recursive);
                fs::remove_all(program.parent_path() / "XMLToPDF" / "XSLTReports" / "OrvandineProjCalib");
            }
            Tam::Models::clearLog();
            const int result = run.calibrate(quiet);
            Tam::setApplicationFilePath(String(L""));
            EXPECT_EQ(result, 2);
            EXPECT_TRUE(getAttrValue<String>(*run.output, String(L"reportPdf"), String(L"")).isEmpty());
            ASSERT_EQ(run.reports(".xml").size(), 1u);
            const std::string missing =
                "The calibration report could not be made. Its style sheet is missing: " +
                (program.parent_path() / "XMLToPDF/XSLTReports/OrvandineProjCalib/ProjCalib.xsl").string();
            if (tools == Tools::Shipped) {
                ASSERT_EQ(run.reports(".pdf").size(), 1u);
                // Unfinished: failed, the beams short of the minimum, and the steps it never reached named.
                report_test::ReportExpectation readable;
                readable.verdict = report_test::Verdict::Failed;
                readable.verdictWord = "Failed";
                readable.firstPage = {"Projector pattern calibration", "Beams calibrated", "at least 11300",
                                      "beyond limit", "Missing from this report", "Pattern cross",
                                      "the run did not reach this step"};
                report_test::expectReadableReport(run.reports(".pdf").front(), readable);
                EXPECT_NE(report_test::allText(run.reports(".pdf").front()).find("11665"), std::string::npos);
            } else {
                EXPECT_TRUE(run.reports(".pdf").empty());
                EXPECT_TRUE(run.reports(".htm").empty());
            }
            EXPECT_EQ(logHas(missing), tools == Tools::WithoutTheSheet);
            EXPECT_EQ(run.boxes.saw(missing), tools == Tools::WithoutTheSheet && !quiet);
            EXPECT_EQ(logHas("The calibration report could not be made."), tools == Tools::WithoutTheSheet);
            EXPECT_EQ(run.boxes.saw("A report won't be generated!"), tools == Tools::None);
            EXPECT_EQ(logHas("No calibration report PDF: the report tools are not installed."), tools == Tools::None);
        }
}
