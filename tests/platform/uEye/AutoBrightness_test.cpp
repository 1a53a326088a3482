// The stand-in driver's automatic shutter and gain on the simulated scanner's
// colour camera, and the flash's light in its pictures, scored against the
// simulated world: a grey wall filling the view.
#include "platform/uEye/standin/AutoBrightness.h"

#include "sim/scanner/WorldImageSource.h"
#include "tests/support/SimScannerFixture.h"

#include <cmath>

namespace {

class StillTrajectory : public KyrSim::Trajectory {
public:
    KyrSim::ScannerPose pose(double) const override { return {}; }
};

sim::Scene wall(double reflectance)
{
    sim::Scene scene;
    const int id = scene.addPlane({0, 0, 1}, {0, 0, -1}, reflectance);
    const auto r = static_cast<float>(reflectance);
    scene.setTexture(id, sim::Texture::uniform({r, r, r}));
    return scene;
}

class ColourCameraControl : public SimScannerFixture {
protected:
    void start(double reflectance)
    {
        scanner = KyrSim::plugWorldScanner(sim::makeScannerRig(), sim::makeDotPattern(), wall(reflectance), clock,
                                           std::make_shared<StillTrajectory>());
        ASSERT_TRUE(openAll());
        ASSERT_TRUE(VgUeye::stopProjector()); // no dots to render: only the colour picture counts here
    }
    void setAuto(int code, double value)
    {
        ASSERT_EQ(uEye::sdk().setAutoParameter(colour().handle, code, &value, nullptr), uEye::kSuccess);
    }
    double queryAuto(int code)
    {
        double value = -1.0;
        EXPECT_EQ(uEye::sdk().setAutoParameter(colour().handle, code, &value, nullptr), uEye::kSuccess);
        return value;
    }
    // What the scanner device sets for scanning, with these maxima.
    void scanningControls(double shutterMaxMs, double gainMax)
    {
        setAuto(uEye::kAutoShutterMax, shutterMaxMs);
        setAuto(uEye::kAutoReference, 92.0);
        setAuto(uEye::kAutoSpeed, 100.0);
        setAuto(uEye::kAutoSkipFrames, 2.0);
        setAuto(uEye::kAutoHysteresis, 1.0);
        setAuto(uEye::kAutoGainMax, gainMax);
        setAuto(uEye::kAutoGainOn, 1.0);
        setAuto(uEye::kAutoSensorGainOn, 1.0);
        setAuto(uEye::kAutoShutterOn, 1.0);
    }
    void setShutterAndGain(double exposureMs, int gain)
    {
        ASSERT_EQ(uEye::sdk().exposure(colour().handle, uEye::kExposureSet, &exposureMs, 8), uEye::kSuccess);
        ASSERT_EQ(uEye::sdk().setHardwareGain(colour().handle, gain, -1, -1, -1), uEye::kSuccess);
    }
    double exposure()
    {
        double ms = 0.0;
        EXPECT_EQ(uEye::sdk().exposure(colour().handle, uEye::kExposureGet, &ms, 8), uEye::kSuccess);
        return ms;
    }
    int gain() { return uEye::sdk().setHardwareGain(colour().handle, uEye::kGainGetMaster, -1, -1, -1); }

    // One frame of all cameras, as a grab takes it; the colour picture's mean grey.
    double frame()
    {
        for (const VgUeyeCamera& c : cams)
            EXPECT_EQ(uEye::sdk().freezeVideo(c.handle, 0), uEye::kSuccess);
        EXPECT_EQ(uEye::sdk().forceTrigger(colour().handle), uEye::kSuccess);
        clock->advance(300.0); // exposure and read-out at 8 frames per second
        for (const VgUeyeCamera& c : cams) {
            int finished = 0;
            EXPECT_EQ(uEye::sdk().captureFinished(c.handle, &finished), uEye::kSuccess);
            EXPECT_EQ(finished, 1);
        }
        void* memory = nullptr;
        EXPECT_EQ(uEye::sdk().getImageMem(colour().handle, &memory), uEye::kSuccess);
        return memory ? cv::mean(cv::Mat(1024, 1280, CV_8UC1, memory))[0] : 0.0;
    }
};

} // namespace

TEST_F(ColourCameraControl, SettlesOnTheReferenceWithinTheMaxima)
{
    enum Outcome { kShutterOnly, kShutterThenGain, kAtMaxima };
    struct Case {
        const char* what;
        double reflectance, shutterMaxMs;
        int gainMax;
        double startMs;
        int startGain;
        Outcome outcome;
    };
    const Case cases[] = {
        {"bright wall: a shorter shutter, no gain", 0.8, 10.0, 20, 10.0, 0, kShutterOnly},
        {"dim wall: the longest shutter, then gain", 0.25, 10.0, 100, 1.0, 0, kShutterThenGain},
        {"dark wall: held at both maxima", 0.04, 10.0, 20, 1.0, 0, kAtMaxima},
        {"saturated start: gain given back first", 0.8, 10.0, 100, 10.0, 100, kShutterOnly},
        {"short shutter maximum: gain makes up", 0.5, 2.0, 100, 0.1, 0, kShutterThenGain},
    };
    constexpr int kSettleFrames = 12; // a step every third frame (two skipped while it takes effect)
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(c.reflectance);
        setShutterAndGain(c.startMs, c.startGain);
        scanningControls(c.shutterMaxMs, c.gainMax);
        std::vector<double> means;
        for (int i = 0; i < kSettleFrames + 6; ++i) {
            means.push_back(frame());
            EXPECT_LE(exposure(), c.shutterMaxMs + 1e-9);
            EXPECT_GE(exposure(), 0.01);
            EXPECT_LE(gain(), std::max(c.startGain, c.gainMax));
        }
        // One whole gain step is 4 % of the signal: the band the control can hold.
        for (std::size_t i = kSettleFrames; i < means.size(); ++i) {
            if (c.outcome != kAtMaxima) {
                EXPECT_NEAR(means[i], 92.0, 92.0 * 0.03) << "frame " << i;
            } else {
                EXPECT_LT(means[i], 80.0) << "frame " << i;
            }
        }
        switch (c.outcome) {
        case kShutterOnly:
            EXPECT_LT(exposure(), c.shutterMaxMs);
            EXPECT_EQ(gain(), 0);
            break;
        case kShutterThenGain:
            EXPECT_DOUBLE_EQ(exposure(), c.shutterMaxMs);
            EXPECT_GT(gain(), 0);
            EXPECT_LT(gain(), c.gainMax);
            break;
        case kAtMaxima:
            EXPECT_DOUBLE_EQ(exposure(), c.shutterMaxMs);
            EXPECT_EQ(gain(), c.gainMax);
            break;
        }
        TearDown();
        cams.clear();
    }
}

TEST_F(ColourCameraControl, WithoutControlsShutterAndGainStayAsSet)
{
    start(0.8);
    setShutterAndGain(3.0, 10);
    setAuto(uEye::kAutoReference, 92.0);
    setAuto(uEye::kAutoShutterOn, 0.0);
    for (int i = 0; i < 5; ++i)
        frame();
    EXPECT_DOUBLE_EQ(exposure(), 3.0);
    EXPECT_EQ(gain(), 10);

    // Queries read back what was set, or a fresh camera's defaults.
    EXPECT_DOUBLE_EQ(queryAuto(uEye::kAutoReference + 1), 92.0);
    EXPECT_DOUBLE_EQ(queryAuto(uEye::kAutoGainMax + 1), 100.0);
    EXPECT_DOUBLE_EQ(queryAuto(uEye::kAutoGainOn + 1), 0.0);
    setAuto(uEye::kAutoGainMax, 20.0);
    EXPECT_DOUBLE_EQ(queryAuto(uEye::kAutoGainMax + 1), 20.0);
}

TEST_F(ColourCameraControl, MeasuresInsideTheAreaAndWaitsForAChangeToTakeEffect)
{
    // Half the picture black: measured over all of it, the wall would come out twice as bright.
    cv::Mat image(64, 64, CV_8UC1, cv::Scalar(0));
    image(cv::Rect(0, 0, 32, 64)).setTo(46);
    EXPECT_NEAR(uEye::meanGrey(image, {0, 0, 0, 0}), 23.0, 1e-9);
    EXPECT_NEAR(uEye::meanGrey(image, {0, 0, 32, 64}), 46.0, 1e-9);
    EXPECT_NEAR(uEye::meanGrey(image, {1, 1, 30, 30}), 46.0, 1e-9); // odd corner: blocks still cover the mosaic
    EXPECT_EQ(uEye::meanGrey(cv::Mat(), {0, 0, 0, 0}), 0.0);

    uEye::AutoParameters p;
    p.set(uEye::kAutoShutterOn, 1.0);
    p.set(uEye::kAutoReference, 92.0);
    p.set(uEye::kAutoSpeed, 100.0);
    p.set(uEye::kAutoShutterMax, 10.0);
    uEye::AutoBrightness control(0.01, 10000.0);
    const uEye::ShutterAndGain next = control.next(image, {0, 0, 32, 64}, {1.0, 0}, p);
    EXPECT_NEAR(next.exposureMs, 2.0, 1e-9);
    // The default skips four images while the change takes effect.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(control.next(image, {0, 0, 32, 64}, next, p).exposureMs, next.exposureMs);
    EXPECT_NE(control.next(image, {0, 0, 32, 64}, next, p).exposureMs, next.exposureMs);

    // A black picture does not say how dark the scene is: the largest step up.
    uEye::AutoBrightness fresh(0.01, 10000.0);
    EXPECT_NEAR(fresh.next(cv::Mat(64, 64, CV_8UC1, cv::Scalar(0)), {0, 0, 0, 0}, {0.5, 0}, p).exposureMs, 4.0, 1e-9);
}

TEST_F(ColourCameraControl, FlashLightReachesThePicture)
{
    // The flash master's output fires the LEDs for 10 ms from the exposure's start (after the
    // output's shortest delay); its light adds to the ambient light by the simulator's measures.
    const sim::ColourExposure light;
    start(0.3); // no saturation at 20 ms with the flash
    const double power = scanner->ledPower().wiper(0) / 255.0;
    ASSERT_GT(power, 0.0);
    const double delayMs = simCamera(KyrSim::kLeftIr).minFlashDelayUs / 1000.0;
    for (const double exposureMs : {5.0, 20.0}) {
        SCOPED_TRACE(exposureMs);
        setShutterAndGain(exposureMs, 0);
        ASSERT_TRUE(VgUeye::stopLED());
        const double ambient = frame();
        ASSERT_TRUE(VgUeye::startLED());
        const double lit = frame();
        const double pulseMs = std::min(exposureMs - delayMs, 10.0);
        const double share = light.flashPerMs * power * pulseMs / (light.ambientPerMs * exposureMs);
        EXPECT_NEAR(lit / ambient, 1.0 + share, 0.03);
    }
    ASSERT_TRUE(VgUeye::stopLED());
    setShutterAndGain(5.0, 0);
    const double off = frame();
    EXPECT_NEAR(off, 0.3 * light.ambientPerMs * 5.0, 0.3 * light.ambientPerMs * 5.0 * 0.05);
}
