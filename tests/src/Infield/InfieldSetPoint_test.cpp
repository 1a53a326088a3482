// The projector wavelength set point ("WlTSetPt") a saved in-field
// calibration leaves in the scanner's memory: the wavelength scale of the
// pattern fitted on the final test's capture and the laser temperature of
// its last frame, written on a live scanner only. The capture's pattern is
// drifted by the scale 1.002 (the simulator's in-field drift), which the fit
// recovers within 2e-4 (see the compensation fit's own test).
#include "src/Infield/InfieldRun.h"

#include "tests/support/InfieldFieldCapture.h"
#include "tests/support/InfieldRunFixture.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

namespace {

using namespace infield_test;

class InfieldSetPoint : public InfieldRunFixture {
protected:
    FieldCapture drifted()
    {
        scratch_test::ScratchFolder scratch("setpoint");
        sim::InfieldPlan plan;
        plan.targets = 3;
        plan.transitFrames = 0;
        plan.steadyFrames = 1;
        plan.settings.perturbations = {sim::parsePerturbation("wavelengthScale=1.002")};
        FieldCapture c = makeFieldCapture(plan, scratch.path());
        double t = 30.0;
        for (auto& [key, frame] : c.record.frames) frame.temperature = t += 1.5; // the last one 34.5
        return c;
    }
};

} // namespace

TEST_F(InfieldSetPoint, ALiveScannerGetsTheFittedScaleAtTheLastFramesTemperature)
{
    const FieldCapture c = drifted();
    plugRig();
    TestDevice& dev = laserdotDevice();
    ASSERT_TRUE(dev.open(300, String(L""), options));
    ASSERT_TRUE(dev.isLiveStream());
    dev.lastWavelengthAndTemperature({20.0f, 1.0f});

    const auto written = KyrInfield::writeWavelengthSetPoint(dev, c.device, c.record);
    ASSERT_TRUE(written);
    EXPECT_FLOAT_EQ(written->first, 34.5f);
    EXPECT_NEAR(written->second, 1.002, 2e-4);
    const VgOrvandine::SetPoint stored = dev.lastWavelengthAndTemperature();
    EXPECT_EQ(stored, *written) << "read back from the device memory";

    // A test capture without frames: the default frame's 25 degrees, the neutral scale.
    const auto empty = KyrInfield::writeWavelengthSetPoint(dev, c.device, InFieldCalibrationDataAll());
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, VgOrvandine::SetPoint(25.0f, 1.0f));
}

TEST_F(InfieldSetPoint, APlayedBackRecordingWritesNothing)
{
    const FieldCapture c = drifted();
    scratch_test::ScratchFolder scratch("setpoint-replay");
    sim::InfieldPlan plan;
    plan.targets = 2;
    plan.transitFrames = 0;
    plan.steadyFrames = 1;
    const sim::CaptureFiles files = sim::writeInfieldCapture(plan, scratch.path());
    TestDevice& dev = replay(files, 2);
    ASSERT_FALSE(dev.isLiveStream());
    EXPECT_FALSE(KyrInfield::writeWavelengthSetPoint(dev, c.device, c.record));
}
