/*
 * Drives a simulated scanner through camera SDK calls and checks timing, image content, light
 * output, faults and enumeration. A capture test plugs a scanner into the simulated USB bus, opens
 * its cameras, triggers a frame, advances the clock and polls for the end. Test and scanner share
 * that clock, so captures progress as the test moves it. A ramp-drawing image source records the
 * light settings of each exposure; the last test renders a world instead. The hand-held motion is
 * checked by itself, without a scanner.
 */
#include "sim/scanner/SimScanner.h"

#include "tests/support/SimScannerFixture.h"

#include <cmath>

using KyrSim::kColour;
using KyrSim::kLeftIr;
using KyrSim::kRightIr;

namespace {

// Draws a left-to-right ramp and remembers what it was asked for.
class RecordingSource : public KyrSim::ImageSource {
public:
    // Column x holds x % 256, so a pixel's value tells which column it came from. Requests pile up
    // over frames until a test clears them.
    void render(const KyrSim::ExposureRequest& r, cv::Mat& image) override
    {
        requests.push_back(r);
        for (int x = 0; x < image.cols; ++x)
            image.col(x).setTo(x % 256);
    }
    std::vector<KyrSim::ExposureRequest> requests;
};

class SimulatedCapture : public SimScannerFixture {
protected:
    void start()
    {
        source = std::make_shared<RecordingSource>();
        // The scanner gets the fixture's clock, so advancing it moves the captures on. It must be
        // plugged in before openAll can find its cameras.
        scanner = std::make_shared<KyrSim::SimScanner>(KyrSim::ScannerConfig{}, clock, source);
        KyrSim::SimUsb::instance().plug(scanner);
        ASSERT_TRUE(openAll());
    }
    // Freeze every camera and trigger the master, as a frame grab does.
    void triggerFrame()
    {
        // Freezing comes first: one trigger on the colour camera then starts all three captures.
        for (const VgUeyeCamera& c : cams)
            ASSERT_EQ(uEye::sdk().freezeVideo(c.handle, 0), uEye::kSuccess);
        ASSERT_EQ(uEye::sdk().forceTrigger(colour().handle), uEye::kSuccess);
    }
    int finished(const VgUeyeCamera& c)
    {
        int f = -1;
        EXPECT_EQ(uEye::sdk().captureFinished(c.handle, &f), uEye::kSuccess);
        return f;
    }
    std::shared_ptr<RecordingSource> source;
};

} // namespace

TEST_F(SimulatedCapture, ImagesAfterExposureAndReadout)
{
    start();
    double exposure = 5.0;
    for (const VgUeyeCamera& c : cams)
        ASSERT_EQ(uEye::sdk().exposure(c.handle, uEye::kExposureSet, &exposure, sizeof exposure), uEye::kSuccess);
    triggerFrame();
    EXPECT_EQ(finished(right()), 0);
    const double readoutMs = simCamera(kRightIr).minFrameTimeS() * 1000.0;
    // The end must fall within a 2 ms window around exposure plus readout: still running 1 ms
    // before the sum, done 1 ms after it. That leaves room for a small trigger delay.
    clock->advance(exposure + readoutMs - 1.0);
    EXPECT_EQ(finished(right()), 0);
    clock->advance(2.0);
    EXPECT_EQ(finished(right()), 1);
    EXPECT_EQ(finished(left()), 1);
    clock->advance(simCamera(kColour).minFrameTimeS() * 1000.0); // its own readout time
    EXPECT_EQ(finished(colour()), 1);
    ASSERT_EQ(source->requests.size(), 3u);

    // The upside-down camera delivers its image turned by 180 degrees.
    void* mem = nullptr;
    ASSERT_EQ(uEye::sdk().getImageMem(right().handle, &mem), uEye::kSuccess);
    const auto* upright = static_cast<const std::uint8_t*>(mem);
    ASSERT_EQ(uEye::sdk().getImageMem(left().handle, &mem), uEye::kSuccess);
    const auto* turned = static_cast<const std::uint8_t*>(mem);
    EXPECT_EQ(upright[0], 0);
    EXPECT_EQ(upright[10], 10);
    // The ramp runs backwards here: the first pixel comes from column 1279, and 1279 % 256 is 255;
    // the eleventh comes from column 1269, which gives 245.
    EXPECT_EQ(turned[0], (1280 - 1) % 256);
    EXPECT_EQ(turned[10], (1280 - 11) % 256);
}

TEST_F(SimulatedCapture, LaserAndFlashFollowTheirOutputs)
{
    start();
    double exposure = 5.0;
    for (const VgUeyeCamera& c : cams)
        uEye::sdk().exposure(c.handle, uEye::kExposureSet, &exposure, sizeof exposure);
    struct Case {
        const char* what;
        std::uint32_t laserMode, laserDurationUs;
        double pulseMs, power;
    };
    // A duration of 0 stands for the whole exposure in triggered mode, 5 - 0.02 = 4.98 ms, while
    // 2000 us gives 2 ms. Held on, the laser covers the full 5 ms.
    const Case cases[] = {
        {"triggered, whole exposure", 2, 0, 5.0 - 0.02, 150},
        {"triggered, short pulse", 2, 2000, 2.0, 150},
        {"held on", 3, 0, 5.0, 150},
        {"off", 0, 0, 0.0, 0},
        {"low-active", 1, 0, 0.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The settings go to the right infrared camera alone, yet the requests of all three
        // cameras must show the same laser pulse.
        simCamera(kRightIr).flashMode = c.laserMode;
        simCamera(kRightIr).flashDurationUs = c.laserDurationUs;
        source->requests.clear();
        triggerFrame();
        clock->advance(500);
        for (const VgUeyeCamera& cam : cams)
            finished(cam);
        ASSERT_EQ(source->requests.size(), 3u);
        for (const auto& r : source->requests) {
            EXPECT_NEAR(r.laserPulseMs, c.pulseMs, 1e-9);
            EXPECT_EQ(r.laserPower, c.power);
            EXPECT_EQ(r.flashPower, 0.0); // flash master output left off
        }
    }
}

TEST_F(SimulatedCapture, Faults)
{
    start();
    // After a simulated minute the right camera is done and the left is not, so the fault stays
    // with one camera.
    scanner->faults().neverFinishCamera = kLeftIr;
    triggerFrame();
    clock->advance(60e3);
    EXPECT_EQ(finished(right()), 1);
    EXPECT_EQ(finished(left()), 0);

    scanner->faults().imageMemoryErrorCamera = kColour;
    void* mem = nullptr;
    EXPECT_EQ(uEye::sdk().getImageMem(colour().handle, &mem), uEye::kNoImageMemory);

    // Pulled out at the next trigger: every call on its cameras fails.
    scanner->faults().neverFinishCamera = -1;
    // Counted from the captures so far, so the next trigger is the one that unplugs.
    scanner->faults().unplugAfterCaptures = scanner->captureCount() + 1;
    triggerFrame();
    int f = 0;
    EXPECT_EQ(uEye::sdk().captureFinished(right().handle, &f), uEye::kDeviceRemoved);
    EXPECT_TRUE(KyrSim::SimUsb::instance().cameras().empty());
}

TEST_F(SimulatedCapture, EnumerationWhileBooting)
{
    KyrSim::ScannerConfig config;
    config.bootMs = 3000;
    plug(config);
    auto connections = KyrSim::SimUsb::instance().connections();
    ASSERT_EQ(connections.size(), 3u);
    for (const auto& c : connections) {
        EXPECT_EQ(c.vendorId, 0x1409);
        EXPECT_EQ(c.productId, 0x1000);
        EXPECT_NE(c.devicePath.find("USB#VID_1409&PID_1000"), std::string::npos);
    }
    // Exactly the boot time: at that instant the cameras must already show their final product id.
    clock->advance(3000);
    for (const auto& c : KyrSim::SimUsb::instance().connections()) {
        EXPECT_EQ(c.productId, 0x1245);
        EXPECT_NE(c.devicePath.find("USB#VID_1409&PID_1245"), std::string::npos);
    }
}

TEST(HandheldMotion, SmoothWithTremorAndGravity)
{
    const KyrSim::HandheldTrajectory t(3);
    for (double s : {0.0, 1.7, 12.3}) {
        // Rotation stays a rotation; the accelerometer sees about 1 g.
        const auto p = t.pose(s);
        EXPECT_NEAR((p.rotation * p.rotation.transpose() - Eigen::Matrix3d::Identity()).norm(), 0.0, 1e-12);
        EXPECT_NEAR(t.specificForce(s).norm(), KyrSim::HandheldTrajectory::kGravity, 1.5);
        // The angular rate agrees with a finite difference of the pose.
        const double h = 1e-4;
        // The pose rotation takes world vectors into the moving frame and so turns against the
        // body, hence the minus sign below. The rate is taken at s + h / 2 because a difference
        // over h fits the middle of the step best.
        const Eigen::AngleAxisd step(t.pose(s + h).rotation * t.pose(s).rotation.transpose());
        EXPECT_NEAR((-step.axis() * step.angle() / h - t.angularRate(s + h / 2)).norm(), 0.0, 1e-3);
    }
    // Tremor: sub-millimetre jitter at ~10 Hz over a path of decimetres.
    double travel = 0.0;
    for (int i = 0; i < 100; ++i)
        travel = std::max(travel, (t.centre(i * 0.1) - t.centre(0)).norm());
    EXPECT_GT(travel, 0.05);
    EXPECT_LT((t.centre(5.0 + 0.05) - t.centre(5.0)).norm(), 0.05);
}

#include "KyrDevice/VgCaptureCalibration.h"
#include "src/Devices/VgOrvandineMemory.h"
#include "sim/scanner/WorldImageSource.h"

// A scanner on the simulated world: its memory holds the calibration of its
// own rig, and its infrared cameras see the laser dots.
TEST_F(SimulatedCapture, WorldRenderingAndFactoryCalibration)
{
    // The same rig and pattern go into the stored calibration and the renderer, so that the images
    // fit the calibration read from memory.
    const sim::ScannerRig rig = sim::makeScannerRig();
    const sim::DotPattern pattern = sim::makeDotPattern();
    sim::Scene scene;
    scene.addPlane({0, 0, 0.2}, {0, 0, -1}, 0.8); // about 1.2 m in front of the scanner
    KyrSim::ScannerConfig config;
    config.factoryCalibration = KyrSim::factoryCalibrationBytes(rig, pattern, config.model, config.serial);
    auto world = std::make_shared<KyrSim::WorldImageSource>(rig, pattern, scene);
    scanner = std::make_shared<KyrSim::SimScanner>(config, clock, world);
    KyrSim::SimUsb::instance().plug(scanner);
    ASSERT_TRUE(openAll());

    VgOrvandineMemory memory(right().handle, left().handle, nullptr);
    ASSERT_EQ(memory.accessible(), 0);
    std::vector<char> stored(static_cast<std::size_t>(memory.getEntrySize("TARQCal")));
    ASSERT_GT(memory.getEntry("TARQCal", stored.data(), static_cast<int>(stored.size())), 0);
    stored.resize(config.factoryCalibration.size()); // the padding to 32 bytes
    VgCaptureCalibration calibration;
    ASSERT_TRUE(calibration.fromBinary(stored));
    EXPECT_EQ(calibration.serialNumber().stringAnsi(), "02123456");

    double exposure = 5.0;
    ASSERT_EQ(uEye::sdk().exposure(right().handle, uEye::kExposureSet, &exposure, 8), uEye::kSuccess);
    triggerFrame();
    clock->advance(500);
    ASSERT_EQ(finished(right()), 1);
    void* mem = nullptr;
    ASSERT_EQ(uEye::sdk().getImageMem(right().handle, &mem), uEye::kSuccess);
    // The Mat points into the camera's memory without copying, with rows of 1280 bytes and no
    // padding, so the scanner must outlive it.
    const cv::Mat image(1024, 1280, CV_8UC1, mem);
    double lo = 0, hi = 0;
    cv::minMaxLoc(image, &lo, &hi);
    // A high maximum with a low mean means small bright dots on a dark ground; an evenly lit image
    // would fail one of the two.
    EXPECT_GT(hi, 100.0); // dots well above the dim ambient
    EXPECT_LT(cv::mean(image)[0], 40.0);
}
