/*
 * Checks how a set point, a pair of laser temperature and wavelength scale, reaches the
 * reconstruction, and when the scale is left alone. The live tests plug a simulated scanner, open
 * it and look at the scales the reconstruction was given. The replay test puts the pair into the
 * reader and calls the adjustment directly.
 */
#include "tests/support/ScannerDeviceFixture.h"

#include "uEye/SdkCallLog.h"

#include <cmath>
#include <limits>

using Vek_1_1::String;

TEST(VgOrvandineWavelength, ValuesThatCountAsZero)
{
    struct Case {
        float value;
        bool zero;
    };
    // The limit lies between 0.000004 and 0.00001 and applies to the magnitude: -0.000004 counts
    // as zero, -3.0 does not.
    for (const Case c : {Case{0.0f, true}, Case{0.000004f, true}, Case{-0.000004f, true}, Case{0.00001f, false},
                         Case{25.0f, false}, Case{-3.0f, false}})
        EXPECT_EQ(VgOrvandine::countsAsZero(c.value), c.zero) << c.value;
}

class VgOrvandineWavelengthLive : public ScannerDeviceFixture {
protected:
    TestDevice& openAt(double laserCelsius)
    {
        plugWithFactory(1.0); // set point (25.0, 1.0)
        // Set before open, because opening already adjusts the scale to this temperature.
        scanner->faults().laserTemperature = laserCelsius;
        TestDevice& dev = device();
        EXPECT_TRUE(dev.open(300, String(L""), options));
        return dev;
    }
};

TEST_F(VgOrvandineWavelengthLive, SetPointIsCarriedToTheCurrentTemperature)
{
    TestDevice& dev = openAt(35.0);
    ASSERT_FALSE(recon->scales.empty());
    // Ten degrees above the set point raise the scale by 0.0037037, about 0.00037 per degree.
    EXPECT_FLOAT_EQ(static_cast<float>(recon->scales.back()), 1.0037037f);
    const auto start = dev.writer.getStartTemperatureAndWavelengthScale();
    EXPECT_FLOAT_EQ(start.first, 35.0f);
    EXPECT_FLOAT_EQ(start.second, 1.0037037f);
}

TEST_F(VgOrvandineWavelengthLive, ResetStoresOnlyAPlausibleNewSetPoint)
{
    TestDevice& dev = openAt(30.0);
    // No plausible frame: nothing is written.
    dev.reset();
    EXPECT_EQ(dev.lastWavelengthAndTemperature(), (VgOrvandine::SetPoint{25.0f, 1.0f}));

    dev.lastTemperature = 31.5f;
    dev.lastWavelengthScale = 1.004f;
    dev.reset();
    EXPECT_EQ(dev.lastWavelengthAndTemperature(), (VgOrvandine::SetPoint{31.5f, 1.004f}));
    // The overload with an argument writes the pair and answers 1, even for zeros; the
    // plausibility test belongs to reset.
    EXPECT_EQ(dev.lastWavelengthAndTemperature({0.0f, 0.0f}), 1);
    EXPECT_EQ(dev.lastWavelengthAndTemperature(), (VgOrvandine::SetPoint{0.0f, 0.0f}));
    dev.release();
}

TEST_F(VgOrvandineWavelengthLive, MissingSetPointLeavesTheScale)
{
    KyrSim::ScannerConfig config;
    config.factoryCalibration = binary(calibration(1.0));
    // Not exactly zero, but small enough to count as a missing temperature.
    config.setPointTemperature = 0.000004f;
    plug(config);
    ASSERT_TRUE(device().open(300, String(L""), options));
    EXPECT_TRUE(recon->scales.empty());
}

TEST_F(ScannerDeviceFixture, ReplayStartsFromTheRecordingsPairWithoutTheDeviceMemory)
{
    struct Case {
        std::pair<float, float> start;
        bool adjusted;
        float scale;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A usable pair is passed on unchanged, as 0.99 at 20 degrees shows. A zero temperature or a
    // NaN scale stops the adjustment, and the scale in those two cases is not compared.
    for (const Case& c : {Case{{25.0f, 1.0f}, true, 1.0f}, Case{{20.0f, 0.99f}, true, 0.99f},
                         Case{{0.0f, 1.0f}, false, 0.0f}, Case{{25.0f, nan}, false, 0.0f}}) {
        recon->scales.clear();
        TestDevice& dev = device();
        dev.reader.setStartTemperatureAndWavelengthScale(c.start);
        dev.adjustProjectorWavelengthToTemperature();
        ASSERT_EQ(recon->scales.size(), c.adjusted ? 1u : 0u) << c.start.first;
        if (c.adjusted) {
            EXPECT_FLOAT_EQ(static_cast<float>(recon->scales[0]), c.scale);
            EXPECT_EQ(dev.writer.getStartTemperatureAndWavelengthScale(), c.start);
        }
    }
    EXPECT_TRUE(uEye::sdkCallLog().calls().empty());
}
