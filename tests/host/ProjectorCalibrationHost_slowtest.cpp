// The projector calibrations on the user's path: the host program replays a
// projector capture of the calibration world on the simulated scanner and
// runs the plug-in's pattern calibration or its recalibration of the beams on it.
#include "sim/calibration/Captures.h"
#include "sim/calibration/Perturbation.h"
#include "tests/src/Calibration/ReportFiles.h"
#include "tests/src/Projector/PatternRunFixture.h"
#include "tests/support/HostProcess.h"
#include "tests/support/ScratchFolder.h"

#include "KyrDevice/VgCaptureCalibration.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

TEST(ProjectorCalibrationHost, RecalibrationFromTheCommandLineWritesTheScannersBeams)
{
    scratch_test::ScratchFolder scratch("projector-host");
    sim::ProjectorPlan plan;
    plan.settings.perturbations = {sim::parsePerturbation("patternShift=0.8,-0.6")};
    const sim::CaptureFiles files = sim::writeProjectorCapture(plan, scratch / "capture");
    VgCaptureCalibration before;
    ASSERT_TRUE(before.loadFile(Vek_1_1::String(files.deviceCalibration.string())));
    const fs::path log = scratch / "host.log";
    const auto result = HostTest::runHost({"--log", log.string(), "--projector-recalibration", files.recording.string()},
                                          scratch.path());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("Projector recalibration result 7"), std::string::npos) << result.out;
    EXPECT_NE(HostTest::readFile(log).find(" updated "), std::string::npos);
    VgCaptureCalibration after;
    ASSERT_TRUE(after.loadFile(Vek_1_1::String(files.deviceCalibration.string())));
    const cv::Mat a = before.getCustomMatrix(Vek_1_1::String(L"laser_beams"));
    const cv::Mat b = after.getCustomMatrix(Vek_1_1::String(L"laser_beams"));
    ASSERT_EQ(a.rows, b.rows);
    EXPECT_GT(cv::norm(a.colRange(1, 3), b.colRange(1, 3), cv::NORM_INF), 0.5);
}

// The pattern calibration of the full pattern: the finished run prints its
// report and the report's PDF, which opens with the run's outcome.
TEST(ProjectorCalibrationHost, CalibrationFromTheCommandLinePrintsItsReportPdf)
{
    scratch_test::ScratchFolder scratch("projector-host");
    // Sixteen full frames: enough beams seen fifteen times for the lowered minimum.
    sim::ProjectorPlan plan = sim::ProjectorPlan::full();
    plan.allFrames = 16;
    plan.settings.perturbations = pattern_test::projectorStart();
    const sim::CaptureFiles files = sim::writeProjectorCapture(plan, scratch / "capture");
    pattern_test::installInputs(files);
    const auto result = HostTest::runHost(
        {"--projector-calibration", files.recording.string(), "--", "-MinProjCalibPoints=1000",
         "-ProjectorCalCenterBeamWindowPositionX=0.0", "-ProjectorCalCenterBeamWindowPositionY=0.0",
         "-ProjectorCalCenterBeamUseWindowCenter=true"},
        scratch.path());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    ASSERT_NE(result.out.find("Projector calibration result 7"), std::string::npos) << result.out;
    const std::size_t at = result.out.find(", PDF ");
    ASSERT_NE(at, std::string::npos) << result.out;
    const fs::path pdf = result.out.substr(at + 6, result.out.find('\n', at) - at - 6);
    EXPECT_EQ(pdf.filename(), "projCalibReport.pdf");
    EXPECT_GE(report_test::openedPages(pdf), 1);
    EXPECT_NE(report_test::firstPageText(pdf).find("Passed"), std::string::npos);
}
