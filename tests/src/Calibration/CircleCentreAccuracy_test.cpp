// The circle grid's centres as the calibration object finds them in the
// factory capture's rendered views, against the centres of the circles' true
// image ellipses: their noise and their bias, per camera.
#include "tests/src/Calibration/CalibrationRunWorld.h"

#include "sim/calibration/BoardScene.h"
#include "tests/support/OptionsOnly.h"

#include <cstdio>

namespace {

using namespace calrun_test;

// While views are matched, mean and radialMean hold running sums; they become averages only once
// count is final.
struct CentreErrors {
    int count = 0;
    cv::Point2d mean;
    // Root of the mean squared 2D distance, so it holds both noise and bias: errors of (0.003,
    // 0.004) px count as 0.005.
    double rms = 0;
    double radialMean = 0; // along the direction from the image centre outwards
};

// Renders each pose, detects the grid through c and scores each detected centre against the
// nearest true ellipse centre of the same pose.
CentreErrors centreErrors(const sim::BoardScene& scene, const Camera& camera, int channel,
                          const std::vector<Pose>& poses, const BoardLayout& board, Calibration& c)
{
    CentreErrors e;
    double sum2 = 0;
    // Pixel centres lie on whole coordinates, so a 640 px wide image has its middle at 319.5.
    const cv::Point2d mid((camera->imageSize().width - 1) / 2.0, (camera->imageSize().height - 1) / 2.0);
    for (std::size_t v = 0; v < poses.size(); ++v) {
        const sim::BoardFrame frame = scene.render(Pose{}, {poses[v]}, sim::Laser::Off, {}, cv::norm(poses[v].t), 77 + v, true);
        const cv::Mat image = channel == 10 ? frame.colour : channel == 20 ? frame.ir0 : frame.ir1;
        // A view whose grid is not found adds nothing, which shows only as a lower count.
        if (c.setImage(image) != 0 || !c.detectPattern())
            continue;
        const std::vector<Tam::CircularMarker> truth = ellipseDetections(camera, board, poses[v], 0.0, 1);
        for (const Tam::CircularMarker& d : c.detectedMarkers()) {
            const Tam::CircularMarker* best = nullptr;
            for (const Tam::CircularMarker& t : truth)
                if (!best || cv::norm(t.ellipse.center - d.ellipse.center) < cv::norm(best->ellipse.center - d.ellipse.center))
                    best = &t;
            // A detection over 1 px from every true centre is left out of the errors, so strays
            // cannot inflate the RMS.
            if (!best || cv::norm(best->ellipse.center - d.ellipse.center) > 1.0)
                continue;
            const cv::Point2d err = cv::Point2d(d.ellipse.center) - cv::Point2d(best->ellipse.center);
            const cv::Point2d out = cv::Point2d(best->ellipse.center) - mid;
            e.mean += err;
            sum2 += err.dot(err);
            // Projects the error on the outward direction: 100 px right of the middle, an error of
            // (0.01, 0.02) adds 0.01. The floor of 1.0 avoids dividing by zero at the middle.
            e.radialMean += out.dot(err) / std::max(1.0, cv::norm(out));
            ++e.count;
        }
    }
    // Without a match all figures stay 0 and would pass the upper limits.
    if (e.count) {
        e.mean *= 1.0 / e.count;
        e.rms = std::sqrt(sum2 / e.count);
        e.radialMean /= e.count;
    }
    return e;
}

} // namespace

TEST(CircleCentreAccuracy, DetectedCentresOfTheFactoryViewsLieWithinTwoHundredthsOfAPixelOfTheTrueEllipseCentres)
{
    const tracking_test::OptionsOnly options;
    const sim::RigTruth truth = sim::makeRigTruth();
    const BoardLayout board = runBoard();
    const scratch_test::ScratchFolder folder("circle_centres");
    const std::string boardFile = (folder.path() / "calibParams.yml").string();
    sim::writeBoardFile(boardFile, board);
    sim::SingleBoardPlan plan;
    plan.views = 8;
    const std::vector<Pose> poses = sim::singleBoardPoses(plan, truth, board);
    const sim::BoardScene scene(truth, {board});
    for (const auto& [channel, camera] : {std::pair{10, truth.rig.color}, {20, truth.rig.ir0}, {21, truth.rig.ir1}}) {
        Calibration c;
        ASSERT_TRUE(c.initFromFile(boardFile.c_str()));
        const CentreErrors e = centreErrors(scene, camera, channel, poses, board, c);
        std::printf("channel %d: %d centres, mean error (%.4f, %.4f) px, radial %.4f px, RMS %.4f px\n", channel, e.count,
                    e.mean.x, e.mean.y, e.radialMean, e.rms);
        // Guards the limits below against passing on few matches: the 8 planned views must yield
        // over 320 centres together.
        EXPECT_GT(e.count, 8 * 40);
        // Measured: 0.007 px RMS and no bias above 0.0002 px on every camera.
        EXPECT_LT(e.rms, 0.02) << channel;
        EXPECT_LT(cv::norm(e.mean), 0.003) << channel;
        // Outward errors on opposite sides cancel in the mean but add up here.
        EXPECT_LT(std::abs(e.radialMean), 0.003) << channel;
    }
}
