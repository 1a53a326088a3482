// The exposure controller in a closed loop with the simulated infrared cameras.
#include "src/Devices/AutoIRExposureCtrl.h"

#include "SimulatedExposureDevice.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

const sim::IrRenderer& renderer()
{
    static const sim::IrRenderer r(sim::makeScannerRig(), sim::makeDotPattern());
    return r;
}

struct LoopCase {
    const char* name;
    double distance, albedo, ambient; // plane in front of the rig; grey levels per ms
};

} // namespace

// Too dark: the search has to go to long exposures before enough dots show;
// too bright: the first exposure tried already overexposes the background.
// The search list (6 frames) plus one full history (5 frames) bound the time
// to the first correction; the frame after it must be at the target.
TEST(AutoIRExposureCtrlOnSimulator, MeanGreySettlesAtTarget)
{
    const std::vector<LoopCase> cases{
        {"too dark", 0.9, 0.6, 2.5},
        {"too bright", 0.45, 0.9, 120.0},
    };
    constexpr int kSettleWithin = 12;
    constexpr double kTarget = 20.0;
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Scene scene;
        scene.addPlane({0, 0, c.distance}, {0.1, 0.15, -1}, c.albedo);
        sim::IrExposure exposure;
        exposure.ambient = c.ambient;
        SimulatedExposureDevice device(renderer(), scene, exposure);
        AutoIRExposureCtrl ctrl({5.0});

        std::vector<double> greys, times;
        for (int frame = 0; frame < kSettleWithin + 8; ++frame) {
            const double t = ctrl.nextExposureTime();
            device.capture(t);
            ctrl.addData(&device, 0.5);
            greys.push_back(device.currentIrMeanGreyValue());
            times.push_back(t);
        }
        std::string trace;
        for (std::size_t i = 0; i < greys.size(); ++i) {
            char line[64];
            std::snprintf(line, sizeof line, " [%zu] %.3f ms grey %.1f", i, times[i], greys[i]);
            trace += line;
        }
        SCOPED_TRACE(trace);
        EXPECT_TRUE(greys.front() < 0.5 * kTarget || greys.front() > 1.5 * kTarget) << "the start is off target";
        EXPECT_EQ(ctrl.mode(), PointBrightnessOptimized);
        for (std::size_t i = kSettleWithin; i < greys.size(); ++i) {
            EXPECT_NEAR(greys[i], kTarget, 0.1 * kTarget) << "frame " << i;
        }
    }
}
