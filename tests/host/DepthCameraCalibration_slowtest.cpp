// The interactive colour-camera calibration as a user runs it from the host
// program: the simulated depth camera connected, "KyrCmd:Calibrate", the
// pattern question answered No; the camera is held still at a new pose every
// 1.4 s on the process's own clock (the interactive run paces itself on it,
// so the run takes about 45 s), the run takes 30 views, calibrates and saves
// the device calibration. Scored against the camera's true lens.
#include "sim/video/SimDepthCamera.h"
#include "tests/support/HostProcess.h"

#include "KyrDevice/VgCaptureCalibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>

using HostTest::readFile;
using HostTest::runHost;
using HostTest::scratchFolder;

namespace {

// The number after `label` in the host's score line.
double figure(const std::string& text, const std::string& label)
{
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(label + " (-?[0-9.]+) px"))) return std::nan("");
    return std::stod(m[1]);
}

TEST(DepthCameraCalibrationFromTheHost, ThirtyViewsMeetTheTrueLens)
{
    const auto dir = scratchFolder("depth-camera-run");
    const auto log = dir / "host.log";
    const auto result =
        runHost({"--log", log.string(), "--device", "depth-camera", "--answer", "no", "--run", "KyrCmd:Calibrate"}, dir, dir);
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    const std::string text = readFile(log);
    EXPECT_NE(text.find("30 of 30 patterns"), std::string::npos) << text;
    EXPECT_NE(text.find("Calibration RMS"), std::string::npos) << text;

    // The saved file, read back, against the camera's truth (the same camera the host connected).
    std::smatch saved;
    ASSERT_TRUE(std::regex_search(result.out, saved, std::regex("saved device calibration (\\S+\\.xml)"))) << result.out;
    VgCaptureCalibration calibration;
    ASSERT_TRUE(calibration.loadFile(Vek_1_1::String(saved[1].str())));
    const auto made = calibration.calibration(VgCaptureCalibration::kColor);
    ASSERT_TRUE(made);
    cv::Mat K, D;
    ASSERT_TRUE(made->getBestFitCVModel(K, D));
    const cv::Matx33d truth = KyrSim::DepthCameraConfig{}.K;

    // The aims. The grid finder's centres are 0.055 px RMS (0.13 px at most)
    // off the true ones (the camera's fast test): mostly the perspective's
    // bias of an ellipse's centroid, which the fit cannot absorb; the random
    // part is what the calibration's own RMS shows (about 0.013 px). Over 450
    // points of views tilted up to 30 degrees that bias, different from view
    // to view, moves the focal lengths and the principal point by about a
    // tenth of a pixel (0.02-0.11 px in two runs): within 0.5 px of the
    // truth. The two models then image the same rays within 0.3 px RMS over
    // the image (0.09-0.16 px measured); its corners, outside every view, are
    // extrapolated through the distortion polynomial: within 0.8 px there
    // (0.13-0.27 px measured).
    EXPECT_LT(std::abs(K.at<double>(0, 0) - truth(0, 0)), 0.5);
    EXPECT_LT(std::abs(K.at<double>(1, 1) - truth(1, 1)), 0.5);
    EXPECT_LT(std::abs(K.at<double>(0, 2) - truth(0, 2)), 0.5);
    EXPECT_LT(std::abs(K.at<double>(1, 2) - truth(1, 2)), 0.5);
    // The host's own score of the same file.
    EXPECT_LT(figure(result.out, "projection RMS"), 0.3) << result.out;
    EXPECT_LT(figure(result.out, "max"), 0.8) << result.out;
    EXPECT_NEAR(figure(result.out, "fx"), K.at<double>(0, 0) - truth(0, 0), 1e-3) << result.out;
}

} // namespace
