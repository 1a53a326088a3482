// The single-board run's cameras against the truth where they are used: each
// made camera projects points of the working volume (0.3 to 1.2 m ahead, in
// the scanner's frame) near where the true camera does. The main job's
// capture: 144 poses (the run takes 128 views) from the perturbed
// "factoryStart" calibration.
#include "tests/src/FactoryCalibration/MultiBoardTruth.h"
#include "tests/src/FactoryCalibration/SingleBoardWorld.h"

#include <cstdio>

namespace {

using namespace singleboard_test;

struct Difference {
    double rms = 0, max = 0; // pixels
};

// Made against true projections of scanner-frame points that the true camera
// sees inside its image: a 15 x 11 pixel grid at depths 0.3 to 1.2 m.
Difference projectionDifference(const Tam::CameraSensor& made, const Tam::CameraSensor& truth)
{
    cv::Mat K, D;
    truth.getBestFitCVModel(K, D);
    const cv::Size size = truth.imageSize();
    const cv::Matx33d Rt = truth.rotation().t();
    std::vector<cv::Point3d> points;
    for (double depth = 0.3; depth <= 1.2001; depth += 0.15)
        for (int gy = 1; gy < 12; ++gy)
            for (int gx = 1; gx < 16; ++gx) {
                const cv::Vec3d ray((size.width * gx / 16.0 - K.at<double>(0, 2)) / K.at<double>(0, 0),
                                    (size.height * gy / 12.0 - K.at<double>(1, 2)) / K.at<double>(1, 1), 1.0);
                const cv::Vec3d p = Rt * (ray * depth) + truth.center();
                points.emplace_back(p[0], p[1], p[2]);
            }
    std::vector<cv::Point2d> a, b;
    made.projectPoints(points, a);
    truth.projectPoints(points, b);
    Difference out;
    double sum = 0;
    int n = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (!cv::Rect2d(0, 0, size.width, size.height).contains(b[i])) continue;
        const double d = cv::norm(a[i] - b[i]);
        sum += d * d;
        out.max = std::max(out.max, d);
        ++n;
    }
    out.rms = n ? std::sqrt(sum / n) : 0;
    return out;
}

TEST_F(SingleBoardReplay, TheMainJobsViewsProjectTheWorkingVolumeWithinSixHundredthsOfAPixelOfTheTruth)
{
    capture(plan(144, 1));
    setPluginOptionValue<int>(L"NumCalibrationImages", 128);
    setPluginOptionValue<bool>(L"SaveCalibrations", false);
    TestDevice& dev = replay();
    ASSERT_EQ(run(dev), 1);
    VgCaptureCalibration made;
    dev.getCalibration(made);
    const sim::CaptureSettings settings = plan(144, 1).settings;
    const VgCaptureCalibration truth = sim::makeRigTruth(settings.rig).calibration(settings.serialText());
    for (int channel : {10, 20, 21}) {
        ASSERT_TRUE(made.calibration(channel) && truth.calibration(channel)) << channel;
        const Difference d = projectionDifference(*made.calibration(channel), *truth.calibration(channel));
        const double lens = multiboard_run_test::largestProjectionDifference(made, truth, channel);
        std::printf("channel %d: projection difference RMS %.4f px, max %.4f px; lens alone on the 20 x 16 grid: "
                    "max %.4f px\n",
                    channel, d.rms, d.max, lens);
        // The aim is 0.05 px RMS. What limits it is the detector's centre
        // noise on one small board (with exact ellipse centres the cameras
        // come out within 1e-4 px), falling with the views' square root: 32
        // views gave 0.074 px on this seed, 128 give about 0.015. With the
        // colour board found in the raw mosaic's own samples, seeds 1 to 5
        // give 0.002 to 0.021 px RMS over the whole image, corners included
        // (SingleBoardWholeImage_slowtest); the guards catch a return to 32
        // views, a lost ellipse correction (0.21 px RMS) and tables that carry
        // noise into the unseen corners (0.35 px max).
        EXPECT_LT(d.rms, 0.06) << channel;
        EXPECT_LT(d.max, 0.12) << channel;
    }
}

} // namespace
