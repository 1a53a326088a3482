// The multi-board factory run end to end on a played-back capture of 32
// scanner positions before the five coded boards (each position a frame with
// the projector off and one with every beam), started from the nominal
// camera and scored against the rig's truth: the rendered images through the
// run's own detector, the observation level at two noise levels (the
// verdict's two sides), and the run on the user's path, the calibrate command
// of the host program.
#include "tests/src/FactoryCalibration/MultiBoardWorld.h"

#include "tests/src/Calibration/ReportFiles.h"
#include "tests/src/Devices/HostLogText.h"
#include "tests/support/HostProcess.h"
#include "tests/support/ScratchFolder.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace {

using namespace multiboard_run_test;

class FullMultiBoardReplay : public MultiBoardReplay {
protected:
    static void SetUpTestSuite()
    {
        s_scratch = std::make_unique<scratch_test::ScratchFolder>("multiboard-full");
        s_files = sim::writeMultiBoardCapture(plan(32),
                                              s_scratch->path() / "capture");
    }
    static void TearDownTestSuite() { s_scratch.reset(); }
    void SetUp() override
    {
        MultiBoardReplay::SetUp();
        install(s_files);
        ASSERT_TRUE(truth.loadFile(String(s_files.trueCalibration.c_str())));
    }

    // The largest projection difference of each camera against the truth, printed.
    std::array<double, 3> projectionDifferences(const char* what) const
    {
        VgCaptureCalibration solved;
        EXPECT_TRUE(solved.loadFile(String(runCalibration().c_str()))) << runCalibration();
        std::array<double, 3> largest{};
        for (int k = 0; k < 3; ++k) {
            largest[k] = largestProjectionDifference(solved, truth, kChannels[k]);
            std::printf("%s: channel %d largest projection difference against the truth %.4f px (20 x 16 grid)\n", what,
                        kChannels[k], largest[k]);
        }
        return largest;
    }
    void printRms(const char* what) const
    {
        std::printf("%s: RMS colour %.4f, right (20) %.4f, left (21) %.4f px, verdict %s\n", what,
                    value(L"ColorCameraRMS"), value(L"RightCameraRMS"), value(L"LeftCameraRMS"),
                    verdict() ? "true" : "false");
    }

    static inline std::unique_ptr<scratch_test::ScratchFolder> s_scratch;
    static inline sim::CaptureFiles s_files;
    VgCaptureCalibration truth;
};

TEST_F(FullMultiBoardReplay, TheRenderedPositionsCalibrateTheCamerasThroughTheRunsOwnDetector)
{
    TestDevice& dev = replay();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(run(dev), 1);
    std::printf("rendered replay: %.1f s for the run\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());

    // 32 positions, each with its error images; the run's tree.
    for (int channel : kChannels) {
        const std::vector<std::string> images = errorImages(channel);
        ASSERT_EQ(images.size(), 32u) << channel;
        char last[32];
        std::snprintf(last, sizeof last, "fr_31_ch%02d.png", channel);
        EXPECT_EQ(images.back(), last);
    }
    const fs::path run = runFolder();
    for (const char* file : {"boards/board_01.cpd", "boards/board_05.cpd", "Statistics/detailedResults.txt", "camCalib.qvr"})
        EXPECT_TRUE(fs::exists(run / file)) << file;
    EXPECT_NE(fileText(run / "Statistics" / "detailedResults.txt").find("fr 31 cam 10 board "), std::string::npos);

    printRms("rendered images");
    ASSERT_TRUE(verdict());
    EXPECT_TRUE(fs::exists(runCalibration()));
    EXPECT_EQ(fileText(deviceFile()), fileText(runCalibration())) << "the device's file replaced after the question";
    // The aim, 0.05 px on every camera. The last fit (over the uncoded markers only)
    // carries the centres' noise into the lens; the station's capture gives it 15
    // plain circles a board (12 beside the grid), images with the noise of the run's
    // 6 averaged grabs and positions whose boards reach the image corners. Measured on this seed 0.025 /
    // 0.018 / 0.034 px; on seeds 1 to 5 the worst camera 0.022 to 0.042 px (without
    // the three, 0.12 to 0.20 px): the seeded capture is the same each run.
    for (double d : projectionDifferences("rendered images"))
        EXPECT_LT(d, 0.05);
}

TEST_F(FullMultiBoardReplay, MarkerNoiseOfFourHundredthsPassesTheVerdictAndIsSaved)
{
    TestDevice& dev = replay();
    ASSERT_EQ(run(dev, TruthMarkers(files, 0.04).finder()), 1);
    printRms("sigma 0.04 px");
    // sigma sqrt 2 = 0.0566 px, less what the final fit takes up: 255 parameters over
    // about 12000 residuals (x 0.989), and its errors cut at twice their RMS (x 0.962,
    // the mean square of a 2-D Gaussian below that cut): 0.054 px. The tolerance holds
    // the spread of an RMS over about 2000 markers per camera (under 2 %) three times
    // over, and the aim of about 0.057.
    for (const wchar_t* key : {L"ColorCameraRMS", L"RightCameraRMS", L"LeftCameraRMS"})
        EXPECT_NEAR(value(key), 0.054, 0.0045) << String(key).stringAnsi();
    EXPECT_TRUE(verdict());
    EXPECT_TRUE(fs::exists(runCalibration())) << "the run's calibration saved";
    // The lens the last fit leaves carries the noise: two to four times sigma at
    // the edges (0.06 to 0.14 px measured). A failed solve is hundreds off.
    for (double d : projectionDifferences("sigma 0.04 px"))
        EXPECT_LT(d, 1.0);
}

TEST_F(FullMultiBoardReplay, MarkerNoiseOfEightHundredthsFailsTheVerdictAndNothingIsSaved)
{
    const std::string deviceBefore = fileText(deviceFile());
    TestDevice& dev = replay();
    ASSERT_EQ(run(dev, TruthMarkers(files, 0.08).finder()), 1);
    printRms("sigma 0.08 px");
    // sigma sqrt 2 = 0.113 px less what the fit takes up (measured 0.107 to 0.109).
    for (const wchar_t* key : {L"ColorCameraRMS", L"RightCameraRMS", L"LeftCameraRMS"})
        EXPECT_NEAR(value(key), 0.113, 0.0113) << String(key).stringAnsi();
    EXPECT_FALSE(verdict());
    EXPECT_FALSE(fs::exists(runCalibration())) << "nothing saved in the run folder";
    EXPECT_EQ(fileText(deviceFile()), deviceBefore) << "the device's calibration file stays";
}

TEST_F(FullMultiBoardReplay, TheCalibrateCommandOfTheHostRunsTheMultiBoardCalibrationOnTheRecording)
{
    scratch_test::ScratchFolder scratch("multiboard-host");
    const sim::CaptureFiles& files = s_files;
    // The replay finds the scanner's calibration in the host's calibration folder; the
    // station's default calibration lies in the calibration data's input folder.
    const fs::path cwd = scratch / "work";
    fs::create_directories(cwd / "calibration");
    fs::copy_file(files.deviceCalibration, cwd / "calibration" / files.deviceCalibration.filename());
    const fs::path input = scratch / "data" / "CalibrationDataOV" / "10 input";
    fs::create_directories(input);
    fs::copy_file(files.deviceCalibration, input / "ORVANDINE_Default.xml");

    const fs::path log = scratch / "host.log";
    const auto result = HostTest::runHost({"--log", log.string(), "--run", "Kyr:CalibrateMode0", "--",
                                           "-FactoryCalTypeForced=CalType_1", "-CameraCalibrationFile=" + files.recording.string()},
                                          scratch.path(), cwd);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    const std::string text = HostTest::readFile(log);
    EXPECT_NE(text.find("Calibration type 0 ended with result 1"), std::string::npos) << text.substr(text.size() > 4000 ? text.size() - 4000 : 0);
    EXPECT_NE(text.find("message: Frame 32/32"), std::string::npos);

    // The run folder of the device under the calibration data's root.
    fs::path run;
    for (const auto& entry : fs::recursive_directory_iterator(scratch / "data" / "CalibrationDataOV"))
        if (entry.path().filename() == "detailedResults.txt")
            run = entry.path().parent_path().parent_path();
    ASSERT_FALSE(run.empty());
    EXPECT_EQ(run.parent_path().filename(), plan(1).settings.ident());
    std::size_t images = 0;
    for (int channel : kChannels)
        for (const auto& entry : fs::directory_iterator(run / std::to_string(channel)))
            images += entry.path().extension() == ".png";
    EXPECT_EQ(images, 3u * 32u);
    EXPECT_TRUE(fs::exists(run / (plan(1).settings.ident() + "_CameraCalibration.xml")));
    EXPECT_GE(report_test::openedPages(run / "camCalib.pdf"), 1) << "the report of the run's values";
    // The host answers the replace question with Cancel: the scanner's own file stays.
    EXPECT_EQ(fileText(cwd / "calibration" / files.deviceCalibration.filename()), fileText(files.deviceCalibration));
}

} // namespace
