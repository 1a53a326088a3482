#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/flann.hpp>

#include "src/Reconstruction/laserdot_detector_2d.h"
#include "sim/world/IrRenderer.h"
#include "tests/src/Reconstruction/DotMatching.h"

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

// Dots whose nearest other dot is at least `spacing` pixels away.
std::vector<sim::DotTruth> isolated(const std::vector<sim::DotTruth>& dots, double spacing)
{
    cv::Mat pts(static_cast<int>(dots.size()), 2, CV_32F);
    for (int i = 0; i < pts.rows; ++i) {
        pts.at<float>(i, 0) = static_cast<float>(dots[static_cast<std::size_t>(i)].image.x);
        pts.at<float>(i, 1) = static_cast<float>(dots[static_cast<std::size_t>(i)].image.y);
    }
    cv::flann::Index index(pts, cv::flann::KDTreeIndexParams(1));
    cv::Mat nn, dist;
    index.knnSearch(pts, nn, dist, 2, cv::flann::SearchParams(-1));
    std::vector<sim::DotTruth> out;
    for (int i = 0; i < pts.rows; ++i)
        if (dist.at<float>(i, 1) >= spacing * spacing)
            out.push_back(dots[static_cast<std::size_t>(i)]);
    return out;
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

    const std::vector<sim::DotTruth> inside = insideSearchFrame(ir.dots, ir.image.size());
    const DotMatchStats s = matchDots(inside, dots);
    const DotMatchStats apart = matchDots(isolated(inside, 9.0), dots);
    const DotMatchStats all = matchDots(ir.dots, dots);
    RecordProperty("truth", s.truths);
    RecordProperty("detected", s.detections);
    RecordProperty("rms_millipixel", static_cast<int>(s.rms * 1000));
    std::printf("dots %d, detected %d, rate %.4f (%.4f of %d with no neighbour within 9 px), false %d, "
                "sub-pixel RMS %.4f px (%.4f)\n",
                s.truths, s.detections, s.detectionRate(), apart.detectionRate(), apart.truths, all.unmatched, s.rms,
                apart.rms);
    // The misses are dots with a neighbour 7-8 px away whose tail crosses
    // their ring; dots with room around them are nearly all found.
    EXPECT_GT(s.detectionRate(), 0.94);
    EXPECT_GT(apart.truths, 300);
    EXPECT_GT(apart.detectionRate(), 0.99);
    EXPECT_EQ(all.unmatched, 0);
    // Detector and truth put pixel centres at whole coordinates: any shift
    // between the two conventions shows as a mean error.
    EXPECT_LT(std::abs(s.meanError.x), 0.005);
    EXPECT_LT(std::abs(s.meanError.y), 0.005);
    // The 5x5 quadratic peak fit pulls centres towards whole pixels: 0.041 px RMS
    // on isolated 8-bit spots without noise, about 0.045 with the default noise;
    // a close neighbour's tail adds its own pull.
    EXPECT_LT(apart.rms, 0.05);
    EXPECT_LT(s.rms, 0.06);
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
