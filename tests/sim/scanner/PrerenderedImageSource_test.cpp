// The render-ahead buffer: each capture gets the world's image of its loop
// frame and lighting, rendered before the run; lighting not rendered ahead is
// rendered anew, another exposure is served from the buffer and counted.
#include "sim/scanner/PrerenderedImageSource.h"

#include "sim/world/ScannerRig.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

namespace {

using KyrSim::ExposureRequest;

constexpr int kLoop = 2;

struct Buffer : ::testing::Test {
    sim::ScannerRig rig = sim::makeScannerRig();
    sim::Scene scene = [] {
        sim::Scene s;
        s.addPlane({0, 0, 0.6}, {0, 0, -1}, 0.8);
        return s;
    }();
    std::shared_ptr<KyrSim::WorldImageSource> world =
        std::make_shared<KyrSim::WorldImageSource>(rig, sim::makeDotPattern(), scene);
    KyrSim::PrerenderedImageSource buffer{world, kLoop};

    // The rig 0.6 m before the wall, 2 cm further to the side each frame.
    static KyrSim::ScannerPose poseOf(int frame)
    {
        KyrSim::ScannerPose p;
        p.translation = Eigen::Vector3d(0.02 * frame, 0.0, 0.0);
        return p;
    }

    ExposureRequest request(int camera, int frame) const
    {
        ExposureRequest r;
        r.cameraIndex = camera;
        r.infrared = camera != KyrSim::kColour;
        r.exposureMs = 5.0;
        r.laserPower = r.infrared ? 150.0 : 0.0;
        r.laserPulseMs = r.infrared ? 5.0 : 0.0;
        r.frameIndex = frame;
        r.timeMs = 125.0 * frame;
        r.pose = poseOf(frame);
        return r;
    }
    cv::Mat served(const ExposureRequest& r)
    {
        cv::Mat image(1024, 1280, CV_8UC1);
        buffer.render(r, image);
        return image;
    }
    cv::Mat truth(const ExposureRequest& r) const
    {
        cv::Mat image(1024, 1280, CV_8UC1);
        world->render(r, image);
        return image;
    }
    static bool same(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF) == 0.0; }
};

} // namespace

TEST_F(Buffer, ACaptureGetsItsLoopFramesImageRenderedAhead)
{
    EXPECT_THROW(buffer.prerender(poseOf, [](int f) { return 125.0 * f; }, 2),
                 std::logic_error)
        << "no camera has captured yet: nothing to render with";
    for (int c = 0; c < KyrSim::PrerenderedImageSource::kCameras; ++c)
        EXPECT_TRUE(same(served(request(c, 0)), truth(request(c, 0)))) << c << ": rendered on demand";
    EXPECT_EQ(buffer.counts().rendered, 3);
    buffer.prerender(poseOf, [](int f) { return 125.0 * f; }, 2);

    // Frame n gets loop frame n % 2; the dots of the two frames differ.
    struct Case {
        int camera, frame, loopFrame;
    };
    for (const Case& k : {Case{0, 2, 0}, Case{1, 3, 1}, Case{2, 5, 1}, Case{0, 7, 1}}) {
        const cv::Mat image = served(request(k.camera, k.frame));
        EXPECT_TRUE(same(image, truth(request(k.camera, k.loopFrame)))) << k.camera << " " << k.frame;
        EXPECT_FALSE(same(image, truth(request(k.camera, 1 - k.loopFrame)))) << k.camera << " " << k.frame;
    }
    EXPECT_EQ(buffer.counts().served, 4);
    EXPECT_EQ(buffer.counts().stale, 0);
    EXPECT_EQ(buffer.counts().rendered, 3);

    // Another exposure: the buffered image all the same, counted stale.
    ExposureRequest longer = request(0, 4);
    longer.exposureMs = 8.0;
    EXPECT_TRUE(same(served(longer), truth(request(0, 0))));
    EXPECT_EQ(buffer.counts().stale, 1);

    // The laser off: rendered ahead too.
    ExposureRequest dark = request(1, 5);
    dark.laserPower = 0.0;
    dark.laserPulseMs = 0.0;
    ExposureRequest darkTruth = dark;
    darkTruth.frameIndex = 1;
    darkTruth.timeMs = 125.0;
    EXPECT_TRUE(same(served(dark), truth(darkTruth)));
    EXPECT_EQ(buffer.counts().rendered, 3);

    // The flash on the colour camera, not rendered ahead: rendered anew, and buffered from then on.
    ExposureRequest flash = request(2, 4);
    flash.flashPower = 200.0;
    flash.flashPulseMs = 5.0;
    const cv::Mat flashImage = served(flash);
    EXPECT_TRUE(same(flashImage, truth(flash)));
    EXPECT_GT(cv::mean(flashImage)[0], cv::mean(truth(request(2, 4)))[0]) << "the flash lights the scene";
    EXPECT_EQ(buffer.counts().rendered, 4);
    flash.frameIndex = 6;
    EXPECT_TRUE(same(served(flash), flashImage));
    EXPECT_EQ(buffer.counts().rendered, 4);
}
