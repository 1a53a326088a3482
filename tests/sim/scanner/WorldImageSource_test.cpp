// The scanner's images of the world: the raw Bayer colour image of the
// textured scene beside the unchanged infrared dot images.
#include "sim/scanner/WorldImageSource.h"

#include "sim/world/TrackingScene.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

namespace {

KyrSim::ExposureRequest colourRequest(double exposureMs, double gain)
{
    KyrSim::ExposureRequest r;
    r.cameraIndex = KyrSim::kColour;
    r.infrared = false;
    r.exposureMs = exposureMs;
    r.gain = gain;
    r.pose.translation = Eigen::Vector3d(0, 0.1, 0.85); // the rig at (0, -0.1, -0.85), looking along +z
    return r;
}

} // namespace

TEST(WorldImageSource, ColourFramesAreRawBayerOfTheSceneAndLeaveTheDotsAlone)
{
    const sim::ScannerRig rig = sim::makeScannerRig();
    const sim::DotPattern pattern = sim::makeDotPattern();
    const sim::Scene scene = sim::makeTrackingScene(1);
    KyrSim::WorldImageSource source(rig, pattern, scene);

    cv::Mat raw(1024, 1280, CV_8UC1), brighter(1024, 1280, CV_8UC1);
    source.render(colourRequest(5.0, 0.0), raw);
    source.render(colourRequest(5.0, 25.0), brighter); // twice the signal
    cv::Mat bgr;
    cv::cvtColor(raw, bgr, cv::COLOR_BayerBG2BGR);
    const sim::ColourFrame view =
        source.colourRenderer().render(scene, KyrSim::WorldImageSource::rigPose(colourRequest(5, 0).pose), {});
    cv::Mat scaled;
    view.image.convertTo(scaled, CV_8U, 0.5); // the renderer's default exposure is 10 ms
    std::vector<cv::Mat> got, want;
    cv::split(bgr, got);
    cv::split(scaled, want);
    for (int c = 0; c < 3; ++c) {
        cv::Mat r;
        cv::matchTemplate(got[c], want[c], r, cv::TM_CCOEFF_NORMED);
        EXPECT_GT(r.at<float>(0, 0), 0.9) << c;
        EXPECT_NEAR(cv::mean(got[c])[0], cv::mean(want[c])[0], 2.0) << c;
    }
    EXPECT_NEAR(cv::mean(brighter)[0], 2.0 * cv::mean(raw)[0], 1.0);

    // The infrared images are the dot renderer's, noise stream by noise stream, colour frames or not.
    KyrSim::ExposureRequest ir;
    ir.exposureMs = 5.0;
    ir.laserPower = 150;
    ir.laserPulseMs = 5.0;
    ir.pose = colourRequest(5, 0).pose;
    cv::Mat image(1024, 1280, CV_8UC1);
    source.render(ir, image);
    sim::IrExposure e;
    e.exposureMs = 5.0;
    e.pulseMs = 5.0;
    e.pattern.scale = sim::PatternState::wavelengthScale(25.0);
    e.seed = 1; // frame 0, the right camera
    const sim::IrImage expected = source.renderer().render(20, scene, KyrSim::WorldImageSource::rigPose(ir.pose), e);
    EXPECT_EQ(cv::norm(image, expected.image, cv::NORM_INF), 0.0);

    // A colour camera of another size than the sensor's image is refused.
    sim::RigConfig vga;
    vga.colorSize = cv::Size(640, 480);
    KyrSim::WorldImageSource small(sim::makeScannerRig(vga), pattern, scene);
    EXPECT_THROW(small.render(colourRequest(5, 0), raw), std::runtime_error);
}

// A frame's image is a function of the request alone: its noise stream is
// the frame's number and camera, whatever was rendered before; another frame
// number draws other noise.
TEST(WorldImageSource, AFramesNoiseFollowsItsNumberAndCameraOnly)
{
    const sim::ScannerRig rig = sim::makeScannerRig();
    const sim::DotPattern pattern = sim::makeDotPattern();
    const sim::Scene scene = sim::makeTrackingScene(1);
    KyrSim::WorldImageSource busy(rig, pattern, scene), fresh(rig, pattern, scene);
    const auto request = [](int camera, int frameIndex) {
        KyrSim::ExposureRequest r = colourRequest(5.0, 10.0);
        r.cameraIndex = camera;
        r.infrared = camera != KyrSim::kColour;
        r.laserPower = r.infrared ? 150 : 0;
        r.laserPulseMs = r.infrared ? 5.0 : 0.0;
        r.frameIndex = frameIndex;
        return r;
    };
    for (const int camera : {static_cast<int>(KyrSim::kRightIr), static_cast<int>(KyrSim::kLeftIr),
                             static_cast<int>(KyrSim::kColour)}) {
        SCOPED_TRACE(camera);
        cv::Mat first(1024, 1280, CV_8UC1), again(1024, 1280, CV_8UC1), next(1024, 1280, CV_8UC1);
        for (int k = 0; k < 3; ++k) busy.render(request(camera, k), first); // frames rendered before
        busy.render(request(camera, 5), first);
        fresh.render(request(camera, 5), again);
        fresh.render(request(camera, 6), next);
        EXPECT_EQ(cv::norm(first, again, cv::NORM_INF), 0.0);
        EXPECT_GT(cv::norm(first, next, cv::NORM_L1), 0.0);
    }
}
