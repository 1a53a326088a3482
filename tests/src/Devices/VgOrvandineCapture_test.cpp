/*
 * Drives the capture side of a scanner device against a simulated SDK and judges it by two
 * records: the log of SDK calls and the state of the simulated cameras. The settings table is
 * tested alone, on nothing but an option container. The device tests share a fixture that opens a
 * device and then empties the log, so counted calls come from the test itself. Options are changed
 * by name in the shared container, and the next capture mode set on the device has to pick them
 * up. The last test uses the base fixture and opens no device itself.
 */
#include "tests/support/ScannerDeviceFixture.h"

#include "uEye/SdkCallLog.h"

using Vek_1_1::String;
using Settings = VgOrvandineCaptureSettings;

namespace {

// Picks argument i of each call, in call order, so that a whole sequence can be compared in one
// expectation. A call with too few arguments makes at() throw, which fails the test instead of
// reading past the end; no calls give an empty list.
std::vector<std::int64_t> argsOf(const std::vector<uEye::SdkCall>& calls, std::size_t i)
{
    std::vector<std::int64_t> out;
    for (const uEye::SdkCall& c : calls)
        out.push_back(c.args.at(i));
    return out;
}

} // namespace

TEST(VgOrvandineCaptureSettings, DefaultModeTable)
{
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::AttrContainer> options(new Tamv6m2p4i30t0::AttrContainer());
    options->init();
    Settings table(*options);
    struct Row {
        Settings::CaptureMode mode;
        double rgb, gain, ir;
        bool led, projector, delay;
    };
    // A negative infrared exposure, as in the -75.0 row, asks for the automatic shutter with that
    // many milliseconds as its maximum; the calibration mode test below sees it arrive as 75000
    // microseconds. The last two rows are mode numbers without settings and must give zeros and
    // false, not a neighbour's values.
    const Row rows[] = {
        {Settings::Standard, 10.0, 20.0, 5.0, false, true, false},
        {Settings::CameraCalibrationLaserOn, 50.0, 0.0, 2.0, false, true, false},
        {Settings::CameraCalibration, 50.0, 0.0, -75.0, false, false, false},
        {Settings::WhiteBalance, 30.0, 0.0, 5.0, false, true, false},
        {Settings::Infield, 15.0, 20.0, 0.5, true, true, true}, // gain: the stored option, not the row's 0
        {Settings::CentralOnly, 10.0, 100.0, 0.01, false, true, false},
        {Settings::BrightOnly, 10.0, 100.0, 5.0, false, true, false},
        {Settings::PatternAll, 10.0, 100.0, 5.0, false, true, false},
        {static_cast<Settings::CaptureMode>(1), 0.0, 0.0, 0.0, false, false, false},
        {static_cast<Settings::CaptureMode>(42), 0.0, 0.0, 0.0, false, false, false},
    };
    for (const Row& r : rows) {
        const Settings::Settings s = table.getSettings(r.mode);
        EXPECT_DOUBLE_EQ(s.rgbExposureTime, r.rgb) << r.mode;
        EXPECT_DOUBLE_EQ(s.rgbMaxGain, r.gain) << r.mode;
        EXPECT_DOUBLE_EQ(s.irExposureTime, r.ir) << r.mode;
        EXPECT_EQ(s.ledOn, r.led) << r.mode;
        EXPECT_EQ(s.projectorOn, r.projector) << r.mode;
        EXPECT_EQ(s.triggerDelayOn, r.delay) << r.mode;
    }
    EXPECT_DOUBLE_EQ(Settings::getStrictIrLaserPulseMax(), 9.0);

    // Stored options win over the defaults, for both rows that read "RgbMaxGain".
    setOptionByName<double>(*options, String(L"RgbMaxGain"), 12.0);
    setOptionByName<bool>(*options, String(L"IRProjector"), false);
    // A second table is built after the options change, so the check holds whether a table reads
    // the container when it is built or on each request.
    Settings changed(*options);
    EXPECT_DOUBLE_EQ(changed.getSettings(Settings::Standard).rgbMaxGain, 12.0);
    EXPECT_DOUBLE_EQ(changed.getSettings(Settings::Infield).rgbMaxGain, 12.0);
    EXPECT_FALSE(changed.getSettings(Settings::Standard).projectorOn);
}

class VgOrvandineCapture : public ScannerDeviceFixture {
protected:
    // The order matters: the cameras are plugged in before the device is opened, and the log is
    // emptied last because opening makes SDK calls of its own that would spoil the exact counts in
    // the tests. A fatal failure here makes the test framework skip the test body, so no test runs
    // on a device that failed to open.
    void SetUp() override
    {
        ScannerDeviceFixture::SetUp();
        plugWithFactory(1.0);
        dev = &device();
        ASSERT_TRUE(dev->open(300, String(L""), options));
        uEye::sdkCallLog().clear();
    }
    // Records 0 and 1 are the infrared cameras and record 2 is the colour camera. The index is not
    // checked.
    std::uint32_t irHandle(int i) const { return dev->cameraRecords()[i].handle; }
    std::uint32_t colourHandle() const { return dev->cameraRecords()[2].handle; }

    // Not owned: it points at the device that the fixture hands out and is null until SetUp has
    // run.
    TestDevice* dev = nullptr;
};

TEST_F(VgOrvandineCapture, TriggerDelayCentresTheInfraredExposure)
{
    ASSERT_TRUE(dev->setCaptureMode(Settings::Infield));
    EXPECT_EQ(dev->getCaptureMode(), Settings::Infield);
    const auto delays = uEye::sdkCallLog().calls("setTriggerDelay");
    ASSERT_EQ(delays.size(), 2u);
    // The delay is half the difference of the exposures: Infield has 15 ms colour and 0.5 ms
    // infrared, so (15 - 0.5) / 2 = 7.25 ms, or 7250 microseconds, on both infrared cameras.
    EXPECT_EQ(argsOf(delays, 0), (std::vector<std::int64_t>{7250, 7250}));
    EXPECT_EQ(simCamera(KyrSim::kRightIr).triggerDelayUs, 7250);
    EXPECT_NEAR(simCamera(KyrSim::kLeftIr).exposureMs, 0.5, 1e-9);

    // Mode 0 has no delay, and a colour exposure shorter than the infrared one gives none either.
    uEye::sdkCallLog().clear();
    setOptionByName<double>(*options, String(L"RgbExposureTime"), 2.0);
    ASSERT_TRUE(dev->setCaptureMode(Settings::Standard));
    // Zero must really be written to both cameras, not just left out, or the 7250 from the Infield
    // mode would stay in force.
    EXPECT_EQ(argsOf(uEye::sdkCallLog().calls("setTriggerDelay"), 0), (std::vector<std::int64_t>{0, 0}));
}

TEST_F(VgOrvandineCapture, ExposureIsNotRewrittenWithinTenMicroseconds)
{
    // 5.005 ms is 5 microseconds away from the 5.0 ms asked for next, so the cameras are read but
    // not written.
    for (int rig : {KyrSim::kRightIr, KyrSim::kLeftIr})
        simCamera(rig).exposureMs = 5.005;
    ASSERT_TRUE(dev->setIrExposureTime(5.0, 0.0));
    for (const uEye::SdkCall& c : uEye::sdkCallLog().calls("exposure"))
        EXPECT_EQ(c.args[0], uEye::kExposureGet);
    EXPECT_TRUE(uEye::sdkCallLog().calls("setTriggerDelay").empty());
    // The laser pulse follows the exposure all the same.
    EXPECT_FALSE(uEye::sdkCallLog().calls("io").empty());

    uEye::sdkCallLog().clear();
    // The cameras still hold 5.005 ms, as the first request wrote nothing. 5.02 ms is 15
    // microseconds away, beyond the limit, so now both are written.
    ASSERT_TRUE(dev->setIrExposureTime(5.02, 0.0));
    EXPECT_EQ(uEye::sdkCallLog().calls("exposure").size(), 4u); // read and set on both cameras
}

TEST_F(VgOrvandineCapture, CameraCalibrationModeRunsInfraredOnAutomaticShutter)
{
    ASSERT_TRUE(dev->setCaptureMode(Settings::CameraCalibration));
    // Reading the exposure is allowed in this mode, but a fixed value must not be set, since the
    // shutter is left to the camera.
    for (const uEye::SdkCall& c : uEye::sdkCallLog().calls("exposure"))
        EXPECT_NE(c.args[0], uEye::kExposureSet);
    for (int i : {0, 1}) {
        const auto autos = uEye::sdkCallLog().calls("setAutoParameter", irHandle(i));
        const std::vector<std::int64_t> codes = argsOf(autos, 0), values = argsOf(autos, 1);
        // Codes and values are compared as whole sequences, so an added, dropped or reordered call
        // fails too. The fourth pair is the shutter maximum, 75 ms from the mode's -75.0 setting.
        EXPECT_EQ(codes, (std::vector<std::int64_t>{0x8800, 0x8808, 0x8002, 0x8004, 0x8000, 0x8802}));
        EXPECT_EQ(values, (std::vector<std::int64_t>{0, 0, 0, 75000, 92000, 1000}));
    }
    EXPECT_EQ(simCamera(KyrSim::kColour).gammaTimes100, 100);
}

TEST_F(VgOrvandineCapture, ColourCameraWithoutAutoExposureOnlyGetsGammaAndWhiteBalanceOff)
{
    setOptionByName<bool>(*options, String(L"RgbAutoExposure"), false);
    setOptionByName<int>(*options, String(L"RGBGamma"), 160);
    ASSERT_TRUE(dev->setCaptureMode(Settings::Standard));
    const auto autos = uEye::sdkCallLog().calls("setAutoParameter", colourHandle());
    EXPECT_EQ(argsOf(autos, 0), (std::vector<std::int64_t>{0x8804}));
    EXPECT_EQ(uEye::sdkCallLog().calls("setGainOption", colourHandle()).size(), 1u);
    EXPECT_EQ(simCamera(KyrSim::kColour).gammaTimes100, 160);

    setOptionByName<bool>(*options, String(L"RgbAutoExposure"), true);
    uEye::sdkCallLog().clear();
    // The mode is the one already set. The device must still send everything again, or a changed
    // option would not reach the camera until another mode was chosen.
    ASSERT_TRUE(dev->setCaptureMode(Settings::Standard));
    const auto full = uEye::sdkCallLog().calls("setAutoParameter", colourHandle());
    // Fatal on purpose, because entries 3 and 11 are indexed below. Each call holds a code and a
    // value; the Standard mode's 10 ms and gain 20 both arrive multiplied by 1000.
    ASSERT_EQ(full.size(), 15u);
    EXPECT_EQ(full[3].args, (std::vector<std::int64_t>{0x8004, 10000})); // shutter maximum: the colour exposure
    EXPECT_EQ(full[11].args, (std::vector<std::int64_t>{0x8002, 20000})); // gain maximum
}

TEST_F(VgOrvandineCapture, ExposureCorrectionIsCappedAtTheLaserPulseMaximum)
{
    struct Case {
        double factor;
        int base;
        double expected;
    };
    dev->grabData.irExposureTime[0] = 3.0;
    // Base 1 scales the mode's infrared exposure of 5 ms: 0.5 gives 2.5, while 2.0 gives 10 and is
    // cut to 9. Base 0 scales the last grabbed exposure, set to 3 ms above, so 2.0 gives 6. An
    // unknown base such as 7 yields 0.
    for (const Case c : {Case{2.0, 1, 9.0}, Case{0.5, 1, 2.5}, Case{2.0, 0, 6.0}, Case{2.0, 7, 0.01}}) {
        ASSERT_TRUE(dev->setIrExposureCorrection(c.factor, c.base));
        // The simulated camera keeps its shortest exposure for 0.
        EXPECT_NEAR(simCamera(KyrSim::kRightIr).exposureMs, c.expected, 1e-9) << c.factor << " " << c.base;
        EXPECT_EQ(dev->autoIrCtrl->mode(), Constant);
    }
    // A correction leaves the exposure controller in Constant mode; this call is what lets it
    // search again.
    dev->setVariableIrExposureTime();
    EXPECT_EQ(dev->autoIrCtrl->mode(), Search);
}

TEST_F(VgOrvandineCapture, GainsAboveOneHundredAreRefused)
{
    struct Case {
        int r, g, b;
        bool accepted;
    };
    // The rows build on each other: after the refused 101 the device must still report 100, 0, 17
    // from the row before. One value outside 0 to 100 refuses the whole triple, so the gains are
    // never half applied.
    for (const Case c : {Case{100, 0, 17, true}, Case{101, 0, 0, false}, Case{0, -1, 0, false}, Case{5, 6, 7, true}}) {
        unsigned char before[3];
        dev->getRGBGains(before[0], before[1], before[2]);
        dev->setRGBGains(c.r, c.g, c.b);
        unsigned char r, g, b;
        dev->getRGBGains(r, g, b);
        if (c.accepted) {
            EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{c.r, c.g, c.b}));
            // Accepted gains also go into the options. The fallback of -1 is no valid gain, so a
            // missing option cannot pass.
            EXPECT_EQ(option<int>(*options, L"RedGain", -1), c.r);
            EXPECT_EQ(option<int>(*options, L"BlueGain", -1), c.b);
        } else {
            EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{before[0], before[1], before[2]}));
        }
    }
}

TEST_F(VgOrvandineCapture, ColourAutoExposureArea)
{
    struct Case {
        int left, top, width, height;
        bool accepted;
        int w, h;
    };
    // Left and top must be at least 1, and a small area is widened to 5 x 5. An area that reaches
    // the far edge is refused as well: 1200 + 80 = 1280 and 1000 + 24 = 1024.
    const Case cases[] = {
        {10, 10, 100, 100, true, 100, 100}, {0, 10, 100, 100, false, 0, 0}, {10, 0, 100, 100, false, 0, 0},
        {10, 10, 3, 2, true, 5, 5},         {1200, 10, 80, 10, false, 0, 0}, {10, 1000, 10, 24, false, 0, 0},
    };
    for (const Case& c : cases) {
        const VgOrvandine::ColorAoi before = dev->colorAutoExposureAoi();
        EXPECT_EQ(dev->setAutoExposureColorAOI(c.left, c.top, c.width, c.height), c.accepted) << c.left << " " << c.top;
        bool pending = false;
        const VgOrvandine::ColorAoi aoi = dev->colorAutoExposureAoi(&pending);
        if (c.accepted) {
            EXPECT_TRUE(pending);
            EXPECT_EQ(aoi.width, c.w);
            EXPECT_EQ(aoi.height, c.h);
        } else {
            EXPECT_EQ(aoi.left, before.left);
        }
    }
    // Resetting does not drop the area but stores one that starts at column 1 and is one pixel
    // smaller than the image each way. It is marked pending just like an area set by a caller.
    ASSERT_TRUE(dev->resetAutoExposureColorAOI());
    bool pending = false;
    const VgOrvandine::ColorAoi whole = dev->colorAutoExposureAoi(&pending);
    EXPECT_TRUE(pending);
    EXPECT_EQ(whole.left, 1);
    EXPECT_EQ(whole.width, dev->imgWidth(10) - 1);
    EXPECT_EQ(whole.height, dev->imgHeight(10) - 1);
}

TEST_F(VgOrvandineCapture, FlashStates)
{
    struct Case {
        VgCaptureDevice::ComponentState state;
        int result, mode;
    };
    // The rows are one sequence, each starting from the mode the last one left. Query returns the
    // current mode (0 on, 1 off, 2 automatic), while a change returns 0 for success, so a 0 means
    // different things in the two cases. An unknown state returns -1 and keeps the mode.
    const Case cases[] = {
        {VgCaptureDevice::Query, 2, 2}, {VgCaptureDevice::On, 0, 0},  {VgCaptureDevice::Query, 0, 0},
        {VgCaptureDevice::Off, 0, 1},   {VgCaptureDevice::Automatic, 0, 2},
        {static_cast<VgCaptureDevice::ComponentState>(9), -1, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dev->command(VgCaptureDevice::Flash, c.state), c.result) << c.state;
        EXPECT_EQ(dev->setFlash(VgCaptureDevice::Query), c.mode) << c.state;
    }
}

TEST_F(VgOrvandineCapture, StatusTextByControllerMode)
{
    struct Case {
        int mode;
        bool ratio;
        const wchar_t* start;
    };
    // The ratio flag only chooses between dark and bright in mode 0. An unknown mode adds no text
    // of its own, so the description then begins with the blank of the common ending. First and
    // current exposure differ (2.5 and 4) so that swapping them would show.
    for (const Case c : {Case{0, true, L"Optimized: 2.5 dark"}, Case{0, false, L"Optimized: 2.5 bright"},
                         Case{1, false, L"HDR"}, Case{2, false, L"Constant: 2.5"}, Case{3, false, L"Searching"},
                         Case{7, false, L""}}) {
        dev->grabData.autoIrMode = c.mode;
        dev->grabData.autoIrRatioOk = c.ratio;
        dev->grabData.autoIrFirstExposureTime = 2.5;
        dev->grabData.irExposureTime[0] = 4.0;
        dev->grabData.autoIrMeanGrey = 20.0;
        EXPECT_EQ(dev->statusDescription(), String(c.start) + String(L" Current exp time: 4 MeanIr: 20")) << c.mode;
    }
}

TEST_F(ScannerDeviceFixture, ReplayedDeviceOnlyRecordsTheCaptureMode)
{
    TestDevice& dev = device();
    EXPECT_TRUE(dev.setCaptureMode(Settings::Infield));
    EXPECT_EQ(dev.getCaptureMode(), Settings::Infield);
    EXPECT_TRUE(dev.setIrExposureTime(3.0, 10.0));
    // The log is not emptied in this test, so the check counts on the fixture starting with an
    // empty one.
    EXPECT_TRUE(uEye::sdkCallLog().calls().empty());
}
