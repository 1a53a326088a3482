#include <gtest/gtest.h>

#include <tbb/global_control.h>

#include "reconstruction/laserdot_detector_2d.h"
#include "sim/world/IrRenderer.h"
#include "tests/reconstruction/DotMatching.h"

namespace {

struct RenderedFrame {
    sim::IrImage ir;
};

const sim::IrRenderer& renderer()
{
    static const sim::IrRenderer r(sim::makeScannerRig(), sim::makeDotPattern());
    return r;
}

sim::Scene wallScene(double distance)
{
    sim::Scene scene;
    scene.addPlane({0, 0, distance}, {0, 0, -1}, 0.8);
    return scene;
}

} // namespace

TEST(LaserDotDetectorOnRenderedImage, FindsAlmostEveryDotWithSubPixelAccuracy)
{
    const sim::IrImage ir = renderer().render(20, wallScene(1.0), {}, {});
    ASSERT_GT(ir.dots.size(), 11000u);
    laserdot_detector_2d detector(ir.image);
    std::vector<cv::Point2f> dots;
    std::vector<laserdot_detector_2d::DotValues> values;
    detector.find_dots(dots, &values);
    const DotMatchStats s = matchDots(ir.dots, dots);
    std::printf("truth %d detected %d matched %d unmatched %d rate %.4f rms %.4f\n", s.truths, s.detections, s.matched,
                s.unmatched, s.detectionRate(), s.rms);
    EXPECT_GT(s.detectionRate(), 0.98);
    EXPECT_LT(s.rms, 0.05);
    EXPECT_LT(s.unmatched, s.truths / 200);
    ASSERT_EQ(values.size(), dots.size());
}
