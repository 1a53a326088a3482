// The colour camera's view of the tracking scene against its own ground
// truth and against OpenCV's corner detector and optical flow.
#include "sim/world/GroundTruth.h"

#include "tests/support/SimWorldFixture.h"

#include <opencv2/video/tracking.hpp>

#include <algorithm>
#include <cmath>

namespace {

double median(std::vector<double> v)
{
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

} // namespace

class ColourView : public SimWorldTest {};

TEST_F(ColourView, DepthReprojectsOntoItsPixelAndTheColourIsTheSurfaces)
{
    const sim::Pose pose = world.pose(40);
    const sim::ColourFrame frame = world.colour.render(world.scene, pose, SimWorld::exactExposure(), true);
    const auto& camera = world.colour.camera();
    ASSERT_EQ(frame.image.size(), cv::Size(1280, 1024));
    ASSERT_EQ(frame.truth.depth.size(), frame.image.size());
    const sim::Pose rigToWorld = pose.inverse();

    cv::RNG rng(11);
    double worstPixel = 0, worstSurface = 0, worstPoint = 0;
    std::vector<double> colourError;
    const double level = SimWorld::exactExposure().level();
    for (int n = 0; n < 1000; ++n) {
        const int x = rng.uniform(0, frame.image.cols), y = rng.uniform(0, frame.image.rows);
        const float z = frame.truth.depth.at<float>(y, x);
        ASSERT_GT(z, 0.0f) << "the tracking scene fills the whole view";
        // The pixel's ray at the depth (camera z), through the camera and rig poses into the world.
        std::vector<cv::Point2d> normalised;
        camera.undistortPoints(std::vector<cv::Point2d>{cv::Point2d(x, y)}, normalised);
        const cv::Vec3d inCamera(normalised[0].x * z, normalised[0].y * z, z);
        const cv::Vec3d world3 = rigToWorld.apply(camera.rotation().t() * (inCamera - camera.translation()));
        // It lies on the scene, at the truth's surface point, and projects back onto the pixel.
        worstSurface = std::max(worstSurface, world.scene.distance(world3));
        worstPoint = std::max(worstPoint, cv::norm(world3 - cv::Vec3d(frame.truth.points.at<cv::Vec3f>(y, x))));
        const std::optional<cv::Point2d> back = sim::projectWorld(camera, pose, world3);
        ASSERT_TRUE(back);
        worstPixel = std::max(worstPixel, cv::norm(*back - cv::Point2d(x, y)));
        // Surface colour at that point against the rendered pixel, away from edges.
        const int s = frame.truth.surfaces.at<int>(y, x);
        if (x > 0 && y > 0 && x + 1 < frame.image.cols && y + 1 < frame.image.rows &&
            frame.truth.surfaces.at<int>(y, x - 1) == s && frame.truth.surfaces.at<int>(y, x + 1) == s &&
            frame.truth.surfaces.at<int>(y - 1, x) == s && frame.truth.surfaces.at<int>(y + 1, x) == s) {
            const std::optional<cv::Vec3f> c = world.scene.colourAt(world3, 1e-5);
            ASSERT_TRUE(c);
            const cv::Vec3b rendered = frame.image.at<cv::Vec3b>(y, x);
            for (int k = 0; k < 3; ++k)
                colourError.push_back(std::abs(rendered[k] - level * (*c)[k]));
        }
    }
    EXPECT_LT(worstPixel, 0.1);
    // Depth and points are stored as floats: a few tenths of a micrometre at 1-2 m.
    EXPECT_LT(worstSurface, 2e-6);
    EXPECT_LT(worstPoint, 2e-6);
    RecordProperty("reprojection_max_px", ::testing::PrintToString(worstPixel));
    RecordProperty("depth_off_surface_max_m", ::testing::PrintToString(worstSurface));
    // The rendered colour is the texture's, low-passed to the pixel (the
    // finest octaves fade out): about 8 grey levels off in the median, where
    // unrelated texture points differ by about 40.
    ASSERT_GT(colourError.size(), 500u);
    EXPECT_LT(median(colourError), 12.0);
    RecordProperty("colour_median_grey", std::to_string(median(colourError)));
}

TEST_F(ColourView, CloseUpPixelsHoldTheExactSurfaceColour)
{
    // 0.1 m from the back wall (and the tiled plaque on it) a pixel in the
    // middle of the view covers a fifth of a millimetre: every octave shows,
    // so the render is the look-up by world point, rounded.
    sim::Pose pose;
    pose.t = cv::Vec3d(0.1, 0.1, 0.1 - sim::TrackingSceneLayout::kWallZ);
    const sim::ColourFrame frame = world.vga.render(world.scene, pose, SimWorld::exactExposure(), true);
    const double level = SimWorld::exactExposure().level();
    double worst = 0;
    int compared = 0;
    for (int y = 140; y < 340; y += 2)
        for (int x = 220; x < 420; x += 2) {
            const cv::Vec3f p = frame.truth.points.at<cv::Vec3f>(y, x);
            const std::optional<cv::Vec3f> c = world.scene.colourAt(cv::Vec3d(p), 1e-5);
            ASSERT_TRUE(c);
            const cv::Vec3b rendered = frame.image.at<cv::Vec3b>(y, x);
            const auto at = [&](int dx, int dy) { return frame.image.at<cv::Vec3b>(y + dy, x + dx); };
            const auto surface = [&](int dx, int dy) { return frame.truth.surfaces.at<int>(y + dy, x + dx); };
            const int s = surface(0, 0);
            bool edge = false;
            for (const auto& [dx, dy] : {std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, -1}, std::pair{0, 1}})
                edge = edge || surface(dx, dy) != s || cv::norm(at(dx, dy), at(0, 0), cv::NORM_INF) > 0.1 * level;
            if (edge)
                continue; // an edge pixel averages rays spread over it
            for (int k = 0; k < 3; ++k)
                worst = std::max(worst, std::abs(rendered[k] - level * (*c)[k]));
            ++compared;
        }
    EXPECT_GT(compared, 5000);
    EXPECT_LE(worst, 0.5 + 1e-3);
}

TEST_F(ColourView, EveryVgaViewOfThePathHasTwoHundredGoodCorners)
{
    int fewest = 1 << 30;
    for (int frame = 0; frame < SimWorld::kPathFrames; frame += 25) {
        const sim::ColourFrame f = world.vga.render(world.scene, world.pose(frame), {});
        std::vector<cv::Point2f> corners;
        cv::goodFeaturesToTrack(SimWorld::grey(f.image), corners, 2000, 0.01, 8);
        EXPECT_GE(corners.size(), 200u) << "frame " << frame;
        fewest = std::min(fewest, static_cast<int>(corners.size()));
    }
    RecordProperty("fewest_corners", fewest);
}

TEST_F(ColourView, GroundTruthFlowMatchesPyramidalLucasKanade)
{
    // Consecutive frames at the scanner's rate, full-size colour camera, with noise.
    for (int frame : {20, 120, 220}) {
        const sim::Pose a = world.pose(frame), b = world.pose(frame + 1);
        sim::ColourExposure ea, eb;
        ea.seed = 1;
        eb.seed = 2;
        const cv::Mat ga = SimWorld::grey(world.colour.render(world.scene, a, ea).image);
        const cv::Mat gb = SimWorld::grey(world.colour.render(world.scene, b, eb).image);
        std::vector<cv::Point2f> corners, tracked;
        cv::goodFeaturesToTrack(ga, corners, 800, 0.01, 10);
        std::vector<uchar> status;
        std::vector<float> err;
        cv::calcOpticalFlowPyrLK(ga, gb, corners, tracked, status, err, cv::Size(21, 21), 4);
        const std::vector<cv::Point2d> from(corners.begin(), corners.end());
        const auto truth = sim::pointFlow(world.scene, world.colour.camera(), a, b, from);
        std::vector<double> errors;
        for (std::size_t i = 0; i < corners.size(); ++i)
            if (status[i] && truth[i])
                errors.push_back(cv::norm(cv::Point2d(tracked[i]) - *truth[i]));
        ASSERT_GT(errors.size(), 300u) << "frame " << frame;
        const double med = median(errors);
        EXPECT_LT(med, 0.1) << "frame " << frame;
        RecordProperty("lk_median_px_frame_" + std::to_string(frame), std::to_string(med));
    }
}

TEST_F(ColourView, ExposureGainNoiseAndTheBayerMosaic)
{
    const sim::Pose pose = world.pose(0);
    sim::ColourExposure e = SimWorld::exactExposure();
    e.exposureMs = 4.0;
    const cv::Mat dim = world.vga.render(world.scene, pose, e).image;
    e.exposureMs = 8.0;
    const cv::Mat bright = world.vga.render(world.scene, pose, e).image;
    e.exposureMs = 4.0;
    e.gain = 25.0; // doubles the signal as the longer exposure does
    const cv::Mat gained = world.vga.render(world.scene, pose, e).image;
    cv::Mat twice;
    dim.convertTo(twice, CV_32F, 2.0);
    cv::Mat brightF;
    bright.convertTo(brightF, CV_32F);
    EXPECT_LT(cv::norm(twice, brightF, cv::NORM_INF), 2.01); // rounding of both
    EXPECT_EQ(cv::norm(bright, gained, cv::NORM_INF), 0.0);

    // A flash adds light; a long exposure saturates.
    e = SimWorld::exactExposure();
    const double plain = cv::mean(world.vga.render(world.scene, pose, e).image)[0];
    e.flashPower = 255;
    e.flashPulseMs = 5;
    EXPECT_GT(cv::mean(world.vga.render(world.scene, pose, e).image)[0], plain * 1.3);
    e = SimWorld::exactExposure();
    e.exposureMs = 100;
    double maxValue = 0;
    cv::minMaxLoc(SimWorld::grey(world.vga.render(world.scene, pose, e).image), nullptr, &maxValue);
    EXPECT_EQ(maxValue, 255);

    // Noise: the same seed, the same image; another seed, another one of the same mean.
    sim::ColourExposure n1, n2;
    n2.seed = 9;
    const cv::Mat a = world.vga.render(world.scene, pose, n1).image, b = world.vga.render(world.scene, pose, n1).image;
    const cv::Mat c = world.vga.render(world.scene, pose, n2).image;
    EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0);
    EXPECT_GT(cv::norm(a, c, cv::NORM_L1), 0.0);
    EXPECT_NEAR(cv::mean(a)[1], cv::mean(c)[1], 0.1);

    // The raw sensor image demosaics back to the colour image on flat areas.
    const cv::Mat flat(8, 8, CV_8UC3, cv::Scalar(40, 120, 200));
    cv::Mat back;
    cv::cvtColor(sim::mosaicBayer(flat), back, cv::COLOR_BayerBG2BGR);
    EXPECT_EQ(back.at<cv::Vec3b>(4, 4), cv::Vec3b(40, 120, 200));
    EXPECT_THROW(sim::mosaicBayer(cv::Mat(4, 4, CV_8UC1)), std::invalid_argument);
}

TEST_F(ColourView, AnyCameraOfTheRigRendersAndTheTruthAloneMatchesTheRender)
{
    // The right infrared camera seen as a grey camera: its truth alone equals the render's.
    const sim::ColourRenderer ir(world.rig.ir0);
    const sim::Pose pose = world.pose(10);
    const sim::ViewTruth alone = ir.truth(world.scene, pose);
    const sim::ColourFrame rendered = ir.render(world.scene, pose, {}, true);
    EXPECT_EQ(cv::norm(alone.depth, rendered.truth.depth, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::countNonZero(alone.surfaces != rendered.truth.surfaces), 0);
    // Nothing in front of the camera: zero depth, NaN points, surface -1.
    const sim::ViewTruth empty = ir.truth(sim::Scene{}, pose);
    EXPECT_EQ(cv::countNonZero(empty.depth), 0);
    EXPECT_EQ(empty.surfaces.at<int>(0, 0), -1);
    EXPECT_TRUE(std::isnan(empty.points.at<cv::Vec3f>(5, 5)[0]));
    EXPECT_THROW(sim::ColourRenderer(nullptr), std::invalid_argument);
}
