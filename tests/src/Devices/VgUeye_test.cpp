/*
 * Drives the camera layer against simulated cameras and checks the registers, pulses and outputs
 * it leaves behind. Initialisation reads each camera's ident and assigns the static master
 * cameras, through which the later laser, projector and flash calls find their target; those tests
 * therefore open all cameras first. Where the number or order of writes matters, the test clears
 * the SDK call log just before the call and reads it just after.
 */
#include "src/Devices/VgUeye.h"

#include "tests/support/SimScannerFixture.h"

using KyrSim::kColour;
using KyrSim::kLeftIr;
using KyrSim::kRightIr;

namespace {
using CameraControl = SimScannerFixture;

// Picks the "io" calls of one camera whose first argument is the command and returns their second
// argument. A call without a value gives -1, so it still counts in the size of the result.
std::vector<std::int64_t> ioValuesOf(int command, uEye::Handle handle)
{
    std::vector<std::int64_t> values;
    for (const auto& c : uEye::sdkCallLog().calls("io", handle))
        if (c.args[0] == command)
            values.push_back(c.args.size() > 1 ? c.args[1] : -1);
    return values;
}
} // namespace

TEST_F(CameraControl, ThreeCamerasInitialiseWithTheirRoles)
{
    plug();
    ASSERT_TRUE(openAll(30));
    EXPECT_EQ(right().positionLetter, 'R');
    EXPECT_EQ(left().positionLetter, 'L');
    EXPECT_EQ(colour().positionLetter, 'C');
    for (const VgUeyeCamera& c : cams) {
        EXPECT_EQ(c.serial, 123456);
        EXPECT_STREQ(c.model, "02");
        EXPECT_NE(c.imageMemory, nullptr);
    }
    EXPECT_TRUE(VgUeye::isIrCamera(right()) && VgUeye::isIrCamera(left()) && VgUeye::isColorCamera(colour()));
    EXPECT_TRUE(left().highFlag);
    EXPECT_FALSE(right().highFlag);

    // The master cameras are static and hold copies, so they are compared by handle. The three
    // duties fall to three different cameras: trigger to colour, laser to right, flash to left.
    EXPECT_EQ(VgUeye::masterCam.handle, colour().handle);
    EXPECT_EQ(VgUeye::laserMasterCam.handle, right().handle);
    EXPECT_EQ(VgUeye::flashMasterCam.handle, left().handle);

    // Hardware state the set-up leaves behind.
    EXPECT_EQ(simCamera(kColour).flashMode, uEye::kFlashTriggerLowActive);
    EXPECT_EQ(simCamera(kColour).flashDurationUs, 500u);
    EXPECT_EQ(simCamera(kRightIr).flashMode, uEye::kFlashTriggerHighActive);
    EXPECT_EQ(simCamera(kRightIr).flashDurationUs, 0u);
    EXPECT_EQ(simCamera(kLeftIr).flashDurationUs, 10000u);
    for (int rig : {kRightIr, kLeftIr, kColour}) {
        // The colour camera waits for the hardware edge as well, although it is the trigger
        // master.
        EXPECT_EQ(simCamera(rig).triggerMode, uEye::kTriggerHardwareFallingEdge);
        EXPECT_DOUBLE_EQ(simCamera(rig).exposureMs, 1.0);
        EXPECT_EQ(simCamera(rig).features[uEye::kFeatureUsbPowerSave], 1u);
    }
    EXPECT_EQ(simCamera(kRightIr).colorMode, uEye::kColorMono8);
    EXPECT_EQ(simCamera(kColour).colorMode, uEye::kColorRaw8);
    EXPECT_EQ(simCamera(kColour).gainRed, 10);
    EXPECT_EQ(simCamera(kColour).gainBlue, 17);
    EXPECT_EQ(scanner->ledPower().wiper(0), 200); // the larger initial value
    EXPECT_EQ(scanner->ledPower().wiper(1), 60);
}

TEST(CameraIdent, ParseTable)
{
    struct Case {
        const char* ident;
        bool ok;
        const char* model;
        int serial;
        char position, role;
        bool high;
    };
    // The first two characters after the prefix are the model and the digits behind them the
    // serial number: "02000042" gives "02" and 42, "1X7" gives "1X" and 7. The single letters are
    // position, H or N for the high flag, and role. A missing letter, a missing number or another
    // prefix makes the ident invalid.
    const Case cases[] = {
        {"TARQ_OV IR123456 R N S", true, "IR", 123456, 'R', 'S', false},
        {"TARQ_OV 02000042 C H F", true, "02", 42, 'C', 'F', true},
        {"TARQ_OV 1X7 L N L", true, "1X", 7, 'L', 'L', false},
        {"TARQ_OV IR123456 R N", false, "", 0, 0, 0, false},
        {"TARQ_OV IR R N S", false, "", 0, 0, 0, false},
        {"TARQ-OV IR123456 R N S", false, "", 0, 0, 0, false},
        {"", false, "", 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ident);
        VgUeyeCamera cam;
        ASSERT_EQ(VgUeye::parseEepromIdent(cam, c.ident), c.ok);
        if (!c.ok)
            continue;
        EXPECT_STREQ(cam.model, c.model);
        EXPECT_EQ(cam.serial, c.serial);
        EXPECT_EQ(cam.positionLetter, c.position);
        EXPECT_EQ(cam.roleLetter, c.role);
        EXPECT_EQ(cam.highFlag, c.high);
    }
}

TEST_F(CameraControl, BrokenIdentFailsAndKeepsSerialZero)
{
    KyrSim::ScannerConfig config;
    config.cameraCount = 2;
    config.brokenIdentCamera = kLeftIr;
    plug(config);
    VgUeyeCamera first, second; // USB order: left, right
    EXPECT_FALSE(VgUeye::initCamera(first, 30));
    EXPECT_EQ(first.serial, 0);
    // The second camera still initialises, so a broken ident stops only the camera it belongs to.
    EXPECT_TRUE(VgUeye::initCamera(second, 30));
    cams = {first, second};
}

TEST_F(CameraControl, PixelClockGoesDownFromTheClampedRequest)
{
    plug();
    VgUeyeCamera cam;
    // Opened through the bare SDK, so that no pixel clock has been chosen before the cases run.
    ASSERT_TRUE(uEye::sdk().initCamera(&cam.handle) == uEye::kSuccess);
    cams.push_back(cam);
    KyrSim::SimCamera& sim = scanner->camera(0);
    sim.pixelClockMin = 5;
    sim.pixelClockMax = 43;
    sim.pixelClockIncrement = 1;
    sim.pixelsPerFrame = 1.5e6; // highest rate = clock / 1.5

    struct Case {
        int request;
        double fps;
        std::uint32_t first, last;
    };
    // The request is first limited to 5..43 and then lowered step by step until the highest rate
    // is no more than the wanted one. From 13, 13 / 1.5 = 8.67 is too fast and 12 / 1.5 = 8 fits.
    // For 0.5 frames per second the clock would have to be 0.75, so the search stops at the
    // minimum of 5.
    const Case cases[] = {
        {50, 8.0, 43, 12}, // 12 MHz gives exactly 8 frames per second
        {13, 8.0, 13, 12},
        {11, 8.0, 11, 11}, // already slow enough: one try
        {2, 8.0, 5, 5},
        {43, 0.5, 43, 5}, // never slow enough: ends at the minimum
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        // Cleared for each case, so that front and back are the first and last clock tried in this
        // case.
        uEye::sdkCallLog().clear();
        ASSERT_TRUE(VgUeye::adjustPixelClock(cam, c.request, c.fps));
        std::vector<std::int64_t> set;
        for (const auto& call : uEye::sdkCallLog().calls("pixelClock"))
            if (call.args[0] == uEye::kPixelClockSet)
                set.push_back(call.args[1]);
        ASSERT_FALSE(set.empty());
        EXPECT_EQ(set.front(), c.first);
        EXPECT_EQ(set.back(), c.last);
        EXPECT_EQ(sim.pixelClock, c.last);
    }
}

TEST_F(CameraControl, LaserPulseFollowsExposure)
{
    plug();
    ASSERT_TRUE(openAll());
    const KyrSim::SimCamera& laser = simCamera(kRightIr); // minimum delay 20, minimum duration 10
    struct Case {
        double exposureMs;
        std::uint32_t durationUs;
    };
    // The last two are shorter than the minimum delay: the minimum pulse, not
    // a wrapped-around long one.
    const Case cases[] = {{5.0, 4980}, {12.0, 9500}, {9.52, 9500}, {0.025, 10}, {0.03, 10}, {0.01, 10}, {0.0, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exposureMs);
        ASSERT_TRUE(VgUeye::setLaserDuration(c.exposureMs));
        EXPECT_EQ(laser.flashDurationUs, c.durationUs);
        EXPECT_EQ(laser.flashDelayUs, 20);
    }
}

TEST_F(CameraControl, LedCodes)
{
    plug();
    ASSERT_TRUE(openAll());
    VgUeyeCamera& led = right();
    ASSERT_TRUE(VgUeye::initLEDCam(led));
    EXPECT_EQ(simCamera(kRightIr).gpioOutputs, 0u);
    struct Case {
        std::uint32_t before;
        int code;
        std::uint32_t after;
        bool writes;
    };
    // The hundreds digit acts on output bit 0 and the units digit on bit 1: 0 switches off, 1
    // switches on, 2 toggles. Code 102 with bit 1 set switches bit 0 on and toggles bit 1 off, so
    // 2 becomes 1.
    const Case cases[] = {
        {0, 101, 3, true}, {0, 100, 1, true}, {0, 1, 2, true}, {1, 202, 2, true},
        {3, 202, 0, true}, {0, 0, 0, false}, {3, 0, 0, true}, {2, 102, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        simCamera(kRightIr).gpioOutputs = c.before;
        uEye::sdkCallLog().clear();
        ASSERT_TRUE(VgUeye::setLEDCam(led, c.code));
        EXPECT_EQ(simCamera(kRightIr).gpioOutputs, c.after);
        // A code that leaves the outputs as they are, such as 0 on 0, must not cause a write.
        EXPECT_EQ(ioValuesOf(uEye::kIoGpioSetStates, led.handle).size(), c.writes ? 1u : 0u);
    }
    EXPECT_FALSE(scanner->ledHistory().empty());
}

TEST_F(CameraControl, ProjectorAndFlashSwitches)
{
    plug();
    ASSERT_TRUE(openAll());
    uEye::sdkCallLog().clear();
    EXPECT_TRUE(VgUeye::switchProjector(true)); // already triggered
    // The camera is already in the wanted mode, so no set command may reach it; the mode alone
    // could not show this.
    EXPECT_TRUE(ioValuesOf(uEye::kIoFlashSetMode, right().handle).empty());
    EXPECT_TRUE(VgUeye::switchProjector(false));
    EXPECT_EQ(simCamera(kRightIr).flashMode, uEye::kFlashOff);
    EXPECT_TRUE(VgUeye::switchProjector(true));
    EXPECT_EQ(simCamera(kRightIr).flashMode, uEye::kFlashTriggerHighActive);

    EXPECT_EQ(simCamera(kLeftIr).flashMode, uEye::kFlashOff); // left to the switches
    EXPECT_TRUE(VgUeye::switchLED(true));
    EXPECT_EQ(simCamera(kLeftIr).flashMode, uEye::kFlashTriggerHighActive);
    EXPECT_TRUE(VgUeye::stopLED());
    EXPECT_EQ(simCamera(kLeftIr).flashMode, uEye::kFlashOff);
}

TEST_F(CameraControl, ButtonInput)
{
    plug();
    ASSERT_TRUE(openAll());
    ASSERT_TRUE(VgUeye::setButtonCamera(left()));
    // 1 means released and 2 pressed; 0 is kept for a camera that cannot be read, as the closed
    // one at the end.
    EXPECT_EQ(VgUeye::readIoValue(left()), 1);
    scanner->setButtonPressed(true);
    EXPECT_EQ(VgUeye::readIoValue(left()), 2);
    scanner->setButtonPressed(false);
    // The press lasts from 100 to 300 ms after now. Advancing 150 lands inside it, and another 200
    // reaches 350, after the release.
    scanner->setButtonTimeline({{clock->nowMs() + 100, clock->nowMs() + 300}});
    clock->advance(150);
    EXPECT_EQ(VgUeye::readIoValue(left()), 2);
    clock->advance(200);
    EXPECT_EQ(VgUeye::readIoValue(left()), 1);
    VgUeyeCamera closed;
    EXPECT_EQ(VgUeye::readIoValue(closed), 0);
}

// The trigger master checks the laser's potentiometers; when the check fails
// the camera is not initialised.
TEST_F(CameraControl, FailedLaserSafetyCheckStopsInitialisation)
{
    struct Case {
        const char* what;
        std::uint8_t low, high;
        bool laserReadFails;
        bool ok;
    };
    // The lower limit must be strictly below the upper one, so equal limits fail as well. The last
    // case has good limits and fails only through the unreadable power.
    const Case cases[] = {
        {"limits in order", 100, 220, false, true},
        {"equal limits", 40, 40, false, false},
        {"limits reversed", 220, 100, false, false},
        {"laser power unreadable", 100, 220, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KyrSim::ScannerConfig config;
        config.laserLimitsInitial = {c.low, c.high};
        plug(config);
        // Needs the plugged scanner, but must come before initCamera, which runs the check.
        scanner->laserPower().failReads = c.laserReadFails;
        VgUeyeCamera colourCam; // the colour camera comes first on the bus
        EXPECT_EQ(VgUeye::initCamera(colourCam, 30), c.ok);
        // The role is known even when the check fails, so the ident is read before it. setMaster
        // repeats the check and gives the same answer.
        EXPECT_EQ(colourCam.roleLetter, 'S');
        EXPECT_EQ(VgUeye::setMaster(colourCam), c.ok);
        // This camera is a local one outside the fixture's list, so it is closed here before its
        // scanner goes away.
        uEye::sdk().exitCamera(colourCam.handle);
        KyrSim::SimUsb::instance().unplugAll();
    }
}

TEST_F(CameraControl, SdkFailureEndsTheOperation)
{
    plug();
    ASSERT_TRUE(openAll());
    // The handles stay in the camera records after unplugging, so the calls below reach the SDK
    // with cameras that no longer answer. Each one must report this by false, or by 0 for the
    // button.
    KyrSim::SimUsb::instance().unplug(scanner);
    EXPECT_FALSE(VgUeye::setLaserDuration(5.0));
    EXPECT_FALSE(VgUeye::switchProjector(true));
    EXPECT_FALSE(VgUeye::initLEDCam(right()));
    EXPECT_EQ(VgUeye::readIoValue(left()), 0);
    VgUeyeCamera none;
    EXPECT_FALSE(VgUeye::initCamera(none, 30)); // nothing left on the bus
}
