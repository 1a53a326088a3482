// The colour camera's board image from its raw Bayer mosaic: a neutral scene
// comes back at its own grey whatever the colour gains, and the grid's
// centres found in it are as close to the true image ellipses as in the full
// image, closer than in a demosaiced channel.
#include "src/FactoryCalibration/MosaicGrey.h"

#include "tests/src/Calibration/CalibrationRunWorld.h"
#include "sim/calibration/BoardScene.h"
#include "sim/world/ColourRenderer.h"
#include "tests/support/OptionsOnly.h"

#include <opencv2/imgproc.hpp>

#include <cstdio>

namespace {

using namespace calrun_test;

TEST(MosaicGrey, ANeutralSceneUnderColouredGainsComesBackAtItsOwnGrey)
{
    cv::Mat grey(64, 96, CV_8UC1);
    for (int y = 0; y < grey.rows; ++y)
        for (int x = 0; x < grey.cols; ++x) grey.at<std::uint8_t>(y, x) = static_cast<std::uint8_t>(40 + (x / 8 + y / 8) % 5 * 40);
    cv::Mat bgr;
    cv::merge(std::vector<cv::Mat>{grey * 0.8, grey * 1.0, grey * 1.2}, bgr);
    const cv::Mat balanced = FactoryCalib::balancedMosaicGrey(sim::mosaicBayer(bgr));
    ASSERT_EQ(balanced.size(), grey.size());
    ASSERT_EQ(balanced.type(), CV_8UC1);
    cv::Mat difference;
    cv::absdiff(balanced, grey, difference);
    double largest = 0;
    cv::minMaxLoc(difference, nullptr, &largest);
    EXPECT_LE(largest, 1.0);

    // Anything but an 8-bit mosaic is handed back as it is.
    const cv::Mat wide(4, 4, CV_16UC1, cv::Scalar(500));
    EXPECT_EQ(FactoryCalib::balancedMosaicGrey(wide).data, wide.data);
    EXPECT_EQ(FactoryCalib::balancedMosaicGrey(bgr).data, bgr.data);
}

// RMS distance (px) of the grid centres found in `image` from the true ellipse centres.
double centreRms(const cv::Mat& image, const std::string& boardFile, const Camera& camera, const BoardLayout& board,
                 const Pose& pose, int& count)
{
    Calibration c;
    EXPECT_TRUE(c.initFromFile(boardFile.c_str()));
    if (c.setImage(image) != 0 || !c.detectPattern()) return 0.0;
    const std::vector<Tam::CircularMarker> truth = ellipseDetections(camera, board, pose, 0.0, 1);
    double sum = 0;
    for (const Tam::CircularMarker& d : c.detectedMarkers()) {
        const Tam::CircularMarker* best = nullptr;
        for (const Tam::CircularMarker& t : truth)
            if (!best || cv::norm(t.ellipse.center - d.ellipse.center) < cv::norm(best->ellipse.center - d.ellipse.center))
                best = &t;
        if (!best || cv::norm(best->ellipse.center - d.ellipse.center) > 1.0) continue;
        const cv::Point2d e = cv::Point2d(d.ellipse.center) - cv::Point2d(best->ellipse.center);
        sum += e.dot(e);
        ++count;
    }
    return sum;
}

TEST(MosaicGrey, TheGridCentresInTheBalancedMosaicAreAsCloseAsInTheFullImage)
{
    const tracking_test::OptionsOnly options;
    const sim::RigTruth truth = sim::makeRigTruth();
    const BoardLayout board = runBoard();
    const scratch_test::ScratchFolder folder("mosaic_grey");
    const std::string boardFile = (folder.path() / "calibParams.yml").string();
    sim::writeBoardFile(boardFile, board);
    sim::SingleBoardPlan plan;
    plan.views = 6;
    plan.settings.seed = 4;
    const std::vector<Pose> poses = sim::singleBoardPoses(plan, truth, board);
    const sim::BoardScene scene(truth, {board});
    double full = 0, balanced = 0, demosaiced = 0;
    int nFull = 0, nBalanced = 0, nDemosaiced = 0;
    for (std::size_t v = 0; v < poses.size(); ++v) {
        const sim::BoardFrame frame = scene.render(Pose{}, {poses[v]}, sim::Laser::Off, {}, cv::norm(poses[v].t), 300 + v, true);
        const cv::Mat raw = sim::mosaicBayer(frame.colour);
        cv::Mat bgr;
        cv::cvtColor(raw, bgr, cv::COLOR_BayerBG2BGR_EA);
        full += centreRms(frame.colour, boardFile, truth.rig.color, board, poses[v], nFull);
        balanced += centreRms(FactoryCalib::balancedMosaicGrey(raw), boardFile, truth.rig.color, board, poses[v], nBalanced);
        demosaiced += centreRms(bgr, boardFile, truth.rig.color, board, poses[v], nDemosaiced);
    }
    ASSERT_GT(nFull, 6 * 40);
    ASSERT_EQ(nBalanced, nFull);
    ASSERT_EQ(nDemosaiced, nFull);
    full = std::sqrt(full / nFull);
    balanced = std::sqrt(balanced / nBalanced);
    demosaiced = std::sqrt(demosaiced / nDemosaiced);
    std::printf("centre RMS: full image %.4f px, balanced mosaic %.4f px, demosaiced green %.4f px\n", full, balanced,
                demosaiced);
    // Measured on 10 views: 0.0076, 0.0076 and 0.0127 px.
    EXPECT_LT(balanced, 1.15 * full);
    EXPECT_LT(balanced, 0.8 * demosaiced);
}

} // namespace
