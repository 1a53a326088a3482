// The single-board run on the main job's capture (144 poses of which it takes
// 128 views, from the perturbed "factoryStart" calibration, scanner family
// "20") for seeds 1 to 5: every made camera projects the points its true
// camera sees anywhere in its image, corners included, within 0.05 px RMS of
// the truth at the scanner's working depths.
#include "tests/src/FactoryCalibration/SingleBoardWorld.h"
#include "tests/src/FactoryCalibration/WholeImageDifference.h"

#include <cstdio>

namespace {

using namespace singleboard_test;
using factory_accuracy_test::PixelGrid;
using factory_accuracy_test::projectionDifference;

class SingleBoardWholeImage : public SingleBoardReplay, public ::testing::WithParamInterface<std::uint64_t> {};

sim::SingleBoardPlan mainJobPlan(std::uint64_t seed)
{
    sim::SingleBoardPlan p = plan(144, seed);
    p.settings.model = "20";
    return p;
}

TEST_P(SingleBoardWholeImage, EveryCameraProjectsTheWholeImageWithinFiveHundredthsOfAPixelOfTheTruth)
{
    const sim::SingleBoardPlan p = mainJobPlan(GetParam());
    capture(p);
    setPluginOptionValue<int>(L"NumCalibrationImages", 128);
    setPluginOptionValue<bool>(L"SaveCalibrations", false);
    TestDevice& dev = replay();
    ASSERT_EQ(run(dev), 1);
    VgCaptureCalibration made;
    dev.getCalibration(made);
    const VgCaptureCalibration truth = sim::makeRigTruth(p.settings.rig).calibration(p.settings.serialText());
    for (int channel : {10, 20, 21}) {
        ASSERT_TRUE(made.calibration(channel) && truth.calibration(channel)) << channel;
        const auto whole = projectionDifference(*made.calibration(channel), *truth.calibration(channel));
        const auto window = projectionDifference(*made.calibration(channel), *truth.calibration(channel),
                                                 PixelGrid{0, 0, true});
        std::printf("seed %d channel %d: whole image RMS %.4f px, max %.4f px; window RMS %.4f px, max %.4f px\n",
                    static_cast<int>(GetParam()), channel, whole.rms, whole.max, window.rms, window.max);
        EXPECT_LT(whole.rms, 0.05) << "seed " << GetParam() << " channel " << channel;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, SingleBoardWholeImage, ::testing::Values(1u, 2u, 3u, 4u, 5u));

} // namespace
