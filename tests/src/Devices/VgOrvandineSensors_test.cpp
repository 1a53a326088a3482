/*
 * Checks how the scanner's sensors are read and how its laser and flash powers are set, using
 * simulated cameras and I2C chips. The conversions are tested as plain functions; the other tests
 * go through a VgOrvandineSensors object and compare its results with the simulator's state and
 * call log. Values come back through a reference and success through the return value, so several
 * failure cases check both. The ADC tests depend on the order of their calls, because the selected
 * channel is remembered from one call to the next.
 */
#include "src/Devices/VgOrvandineSensors.h"

#include "tests/support/SimScannerFixture.h"

#include <cmath>
#include <limits>

namespace {

class ScannerSensors : public SimScannerFixture {
protected:
    Vek_1_1::SmartPtr<VgOrvandineSensors> start(KyrSim::ScannerConfig config = {})
    {
        plug(std::move(config));
        EXPECT_TRUE(openAll());
        // Time comes from the simulated clock, so a test can advance it by an hour without
        // waiting.
        auto ticks = [c = clock] { return static_cast<std::uint64_t>(c->nowMs()); };
        return Vek_1_1::makeSmart<VgOrvandineSensors>(colour(), right(), left(), ticks);
    }
    // Keeps only the writes to the ADC's I2C address 0x68 and returns the value that selects the
    // channel, in call order.
    std::vector<std::int64_t> adcWrites()
    {
        std::vector<std::int64_t> regs;
        for (const auto& c : uEye::sdkCallLog().calls("writeI2C"))
            if (c.args[0] == 0x68)
                regs.push_back(c.args[1]);
        return regs;
    }
};

} // namespace

// The two bytes form a signed 16-bit number in steps of 1/256 degree: 0xFFF0 is -16, or -0.0625,
// and 0xE700 is -6400, or -25. Without the sign, temperatures below zero would come out as large
// positive ones.
TEST(SensorConversions, TemperatureAndAdcBytes)
{
    struct Temp {
        std::uint8_t high, low;
        float celsius;
    };
    for (const Temp& t : {Temp{0x19, 0x00, 25.0f}, Temp{0xFF, 0xF0, -0.0625f}, Temp{0xE7, 0x00, -25.0f},
                          Temp{0x7F, 0xF0, 127.9375f}, Temp{0x80, 0x00, -128.0f}, Temp{0x00, 0x10, 0.0625f}})
        EXPECT_FLOAT_EQ(VgOrvandineTemperatureSensor::toCelsius(t.high, t.low), t.celsius) << int(t.high);
    // Only the low 12 bits count: 0xF7D0 and 0x07D0 both give 0x7D0 = 2000, and the highest value
    // is 4095.
    EXPECT_EQ(VgOrvandineLaserPowerSensor::adcValue(0xF7, 0xD0), 2000);
    EXPECT_EQ(VgOrvandineLaserPowerSensor::adcValue(0x07, 0xD0), 2000);
    EXPECT_EQ(VgOrvandineLaserPowerSensor::adcValue(0xFF, 0xFF), 4095);
}

TEST_F(ScannerSensors, TemperaturesThroughTheBus)
{
    auto sensors = start();
    scanner->faults().laserTemperature = 25.0;
    scanner->faults().hubTemperature = -0.0625;
    float laser = 0, hub = 0;
    EXPECT_EQ(sensors->getLaserTemperature(laser), VgIo::IOResult::Ok);
    EXPECT_EQ(sensors->getHubTemperature(hub), VgIo::IOResult::Ok);
    EXPECT_FLOAT_EQ(laser, 25.0f);
    EXPECT_FLOAT_EQ(hub, -0.0625f);

    // Removing the fixed value returns the sensor to the simulated warming, which follows the
    // clock.
    scanner->faults().laserTemperature.reset();
    clock->advance(3600e3); // an hour: the laser has warmed up
    EXPECT_EQ(sensors->getLaserTemperature(laser), VgIo::IOResult::Ok);
    EXPECT_NEAR(laser, 35.0f, 0.1f);

    scanner->failI2cTransfer(1);
    // A failed read replaces the previous 35 degrees with the largest float, so an old value
    // cannot pass for a new one.
    EXPECT_EQ(sensors->getLaserTemperature(laser), VgIo::IOResult::NoData);
    EXPECT_EQ(laser, std::numeric_limits<float>::max());
}

TEST_F(ScannerSensors, AdcChannelSelection)
{
    auto sensors = start();
    VgOrvandineLaserPowerSensor& adc = sensors->laserPowerSensor();
    uEye::sdkCallLog().clear();
    float v = 0;
    EXPECT_EQ(adc.setCurrentChannel(1), VgIo::IOResult::Ok);
    // The channel is already selected, so this second call writes nothing; the log holds a single
    // 0x63.
    EXPECT_EQ(adc.setCurrentChannel(1), VgIo::IOResult::Ok);
    EXPECT_EQ(adcWrites(), (std::vector<std::int64_t>{0x63}));
    EXPECT_EQ(adc.getCurrentLaserPower(v), VgIo::IOResult::Ok);
    // Reading the laser current needs the other channel and selects it by itself, hence the added
    // 0x61.
    EXPECT_EQ(adcWrites(), (std::vector<std::int64_t>{0x63, 0x61}));
    EXPECT_NEAR(v, 12 * 0.0005f, 1e-6f); // laser off: the idle current
    EXPECT_EQ(adc.getImon(v), VgIo::IOResult::Ok);
    EXPECT_NEAR(v, 5 * 0.001f, 1e-6f);

    // A failed selection leaves the record on the channel the ADC is on.
    scanner->failI2cTransfer(1);
    EXPECT_EQ(adc.setCurrentChannel(0), VgIo::IOResult::I2cFailed);
    uEye::sdkCallLog().clear();
    // Had the failed call recorded channel 0, this one would be skipped as already done and the
    // ADC would stay on the wrong channel. The 0x61 in the log shows that it was sent.
    EXPECT_EQ(adc.setCurrentChannel(0), VgIo::IOResult::Ok);
    EXPECT_EQ(adcWrites(), (std::vector<std::int64_t>{0x61}));
}

TEST_F(ScannerSensors, FlashReadRestoresTheLaserOutput)
{
    auto sensors = start();
    VgOrvandineLaserPowerSensor& adc = sensors->laserPowerSensor();
    const KyrSim::SimCamera& laserCam = simCamera(KyrSim::kRightIr);
    float current = 0;
    EXPECT_EQ(adc.getCurrentLaserPowerFlash(current), VgIo::IOResult::Ok);
    EXPECT_NEAR(current, 150.0 / 255.0 * 2.0, 0.001); // laser on at its default power
    // The reading holds the laser on for a moment, so the trigger mode has to be back afterwards,
    // also when the ADC read fails.
    EXPECT_EQ(laserCam.flashMode, uEye::kFlashTriggerHighActive);

    // The ADC read fails while the laser is held on: it is switched back.
    scanner->failI2cTransfer(1); // the ADC read
    EXPECT_EQ(adc.doFlashReadAdc(current), VgIo::IOResult::I2cFailed);
    EXPECT_EQ(current, std::numeric_limits<float>::max());
    EXPECT_EQ(laserCam.flashMode, uEye::kFlashTriggerHighActive);

    // On the colour camera's handle the call gives NoData and -1 and leaves the outputs alone, as
    // the empty "io" log shows.
    VgOrvandineLaserPowerSensor noLaser(colour().handle, 0x68);
    uEye::sdkCallLog().clear();
    EXPECT_EQ(noLaser.doFlashReadAdc(current), VgIo::IOResult::NoData);
    EXPECT_EQ(current, -1.0f);
    EXPECT_TRUE(uEye::sdkCallLog().calls("io").empty());
}

// Laser power written to the hardware never exceeds the lower of the limit
// (limits potentiometer, initial value 1) and the default power (laser power
// potentiometer, initial value 0), whichever way it is written.
TEST_F(ScannerSensors, LaserPowerIsClampedOnEveryPath)
{
    enum Path { SetParam, Wipers, InitialValues };
    struct Case {
        const char* what;
        Path path;
        std::uint8_t defaultPower, low, high;
        std::uint8_t requested;
        bool ok;
        std::uint8_t written;
    };
    // With default 150 and limit 220 a request of 255 becomes 150; with default 240 it is the
    // limit that cuts 250 to 220. When initial values are written, the old default does not cap
    // them, so 180 passes and 250 stops at 220. If the low limit is not below the high one, the
    // write is refused and the wipers stay at 150.
    const Case cases[] = {
        {"set: within", SetParam, 150, 100, 220, 128, true, 128},
        {"set: above default", SetParam, 150, 100, 220, 255, true, 150},
        {"set: above limit", SetParam, 240, 100, 220, 250, true, 220},
        {"set: limits inconsistent", SetParam, 150, 40, 40, 100, false, 150},
        {"wipers: above default", Wipers, 150, 100, 220, 200, true, 150},
        {"wipers: above limit", Wipers, 240, 100, 220, 230, true, 220},
        {"initial values: above limit", InitialValues, 150, 100, 220, 250, true, 220},
        {"initial values: within", InitialValues, 150, 100, 220, 180, true, 180},
        {"initial values: limits inconsistent", InitialValues, 150, 220, 100, 90, false, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KyrSim::ScannerConfig config;
        config.laserPowerInitial = {c.defaultPower, c.defaultPower};
        config.laserLimitsInitial = {c.low, c.high};
        config.cameraCount = 3;
        plug(config);
        for (int i = 0; i < scanner->cameraCount(); ++i) {
            VgUeyeCamera cam;
            // Cameras are opened one by one instead of through openAll(), since a refusal is
            // expected in some cases and must not fail the test.
            VgUeye::initCamera(cam, 30); // the colour camera refuses inconsistent limits
            if (cam.handle)
                cams.push_back(cam);
        }
        // The first camera that opened takes all three roles. With inconsistent limits this is not
        // the colour camera.
        VgUeyeCamera colourCam = cams[0];
        VgOrvandineSensors sensors(colourCam, colourCam, colourCam);
        bool ok = false;
        switch (c.path) {
        case SetParam: ok = sensors.SetLaserPowerParam(c.requested) == VgIo::IOResult::Ok; break;
        case Wipers: ok = sensors.laserPower().writeWR(c.requested, c.requested); break;
        case InitialValues: ok = sensors.laserPower().writeIVRWR(c.requested, c.requested); break;
        }
        EXPECT_EQ(ok, c.ok);
        // Both wipers are read from the simulated potentiometer itself, so the check does not
        // depend on the class's own reading.
        EXPECT_EQ(scanner->laserPower().wiper(0), c.written);
        EXPECT_EQ(scanner->laserPower().wiper(1), c.written);
        TearDown();
        cams.clear();
    }
}

TEST_F(ScannerSensors, PowerAndFlashPotentiometers)
{
    auto sensors = start();
    std::uint8_t v = 0;
    EXPECT_EQ(sensors->GetDefaultPowerParam(v), VgIo::IOResult::Ok);
    EXPECT_EQ(v, 150);
    EXPECT_EQ(sensors->GetLaserPowerLimit(v), VgIo::IOResult::Ok);
    EXPECT_EQ(v, 220);
    EXPECT_EQ(sensors->SetLaserPowerParam(128), VgIo::IOResult::Ok);
    EXPECT_EQ(sensors->GetLaserPowerParam(v), VgIo::IOResult::Ok);
    EXPECT_EQ(v, 128);
    EXPECT_EQ(sensors->GetDefaultPowerParam(v), VgIo::IOResult::Ok);
    EXPECT_EQ(v, 150); // the default is not touched

    // The second wiper gets a value of its own, 90, to show that setting the flash brightness
    // changes only the first.
    ASSERT_TRUE(sensors->ledFlashPower().writeWR(20, 90));
    std::uint8_t brightness = 40;
    EXPECT_EQ(sensors->SetFlashBrightness(brightness), 0);
    EXPECT_EQ(scanner->ledPower().wiper(0), 40);
    EXPECT_EQ(scanner->ledPower().wiper(1), 90);
    EXPECT_EQ(sensors->GetFlashBrightness(v), 0);
    EXPECT_EQ(v, 40);

    scanner->laserPower().failReads = true;
    EXPECT_EQ(sensors->GetDefaultPowerParam(v), VgIo::IOResult::I2cFailed);
    scanner->failI2cTransfer(1);
    // The flash functions return a plain int, 0 for success and 1 for a failed transfer, not an
    // IOResult.
    EXPECT_EQ(sensors->GetFlashBrightness(v), 1);
}
