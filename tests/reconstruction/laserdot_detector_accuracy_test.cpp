#include <gtest/gtest.h>

#include <cmath>

#include "reconstruction/laserdot_detector_2d.h"
#include "sim/world/IrRenderer.h"
#include "tests/reconstruction/DotMatching.h"

namespace {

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

// Dots the detector can report: the maximum is at least ringOuter + 2 from the border.
std::vector<sim::DotTruth> insideSearchFrame(const std::vector<sim::DotTruth>& dots, cv::Size size, int band = 7)
{
    std::vector<sim::DotTruth> inside;
    for (const sim::DotTruth& d : dots)
        if (d.image.x >= band + 0.5 && d.image.y >= band + 0.5 && d.image.x < size.width - band - 0.5 &&
            d.image.y < size.height - band - 0.5)
            inside.push_back(d);
    return inside;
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
    ASSERT_EQ(values.size(), dots.size());

    const DotMatchStats s = matchDots(insideSearchFrame(ir.dots, ir.image.size()), dots);
    const DotMatchStats all = matchDots(ir.dots, dots);
    RecordProperty("truth", s.truths);
    RecordProperty("detected", s.detections);
    RecordProperty("rms_millipixel", static_cast<int>(s.rms * 1000));
    std::printf("dots %d, detected %d, rate %.4f, false %d, sub-pixel RMS %.4f px\n", s.truths, s.detections,
                s.detectionRate(), all.unmatched, s.rms);
    // The misses are dots with a neighbour about 7 px away whose tail crosses their ring.
    EXPECT_GT(s.detectionRate(), 0.99);
    EXPECT_EQ(all.unmatched, 0);
    // Detector and truth put pixel centres at whole coordinates: any shift
    // between the two conventions shows as a mean error.
    EXPECT_LT(std::abs(s.meanError.x), 0.005);
    EXPECT_LT(std::abs(s.meanError.y), 0.005);
    // The 5x5 quadratic peak fit pulls centres towards whole pixels: 0.041 px RMS
    // on isolated 8-bit spots without noise, 0.045 with the neighbours, 0.050
    // with the default noise.
    EXPECT_LT(s.rms, 0.055);
}

TEST(LaserDotDetectorOnRenderedImage, NoDotsWithoutTheLaser)
{
    sim::IrExposure dark;
    dark.laserOn = false;
    sim::IrExposure flatAmbient = dark;
    flatAmbient.ambient = 4.0;
    flatAmbient.readNoise = 0.0;
    flatAmbient.shotNoise = 0.0;
    for (const sim::IrExposure& e : {dark, flatAmbient}) {
        const sim::IrImage ir = renderer().render(20, wallScene(1.0), {}, e);
        EXPECT_TRUE(ir.dots.empty());
        laserdot_detector_2d detector(ir.image);
        std::vector<cv::Point2f> dots;
        detector.find_dots(dots, nullptr);
        EXPECT_TRUE(dots.empty()) << dots.size() << " false dots";
    }
}
