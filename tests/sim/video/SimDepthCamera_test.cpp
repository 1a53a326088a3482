// The simulated depth camera: its frames on the clock, its hand-held path
// (held still, then moving, the board always whole in the image) and its
// colour images read by an independent reader, OpenCV's circle-grid finder,
// against the exact images of the circle centres.
#include "sim/video/SimDepthCamera.h"

#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>

#include <cmath>
#include <limits>

namespace {

using KyrSim::DepthCameraConfig;
using KyrSim::ManualClock;
using KyrSim::SimDepthCamera;

struct Camera {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1000.0);
    SimDepthCamera camera{DepthCameraConfig{}, clock};
};

// The frame in the middle of pose i's hold (frames from 1 at power-on, 30 per second).
unsigned long heldFrame(const SimDepthCamera& camera, int i)
{
    const double s = camera.path().holdStart(i) + 0.45;
    return static_cast<unsigned long>(std::floor(s * 30.0)) + 1;
}

double largestShift(const std::vector<cv::Point2d>& a, const std::vector<cv::Point2d>& b)
{
    double largest = 0;
    for (std::size_t i = 0; i < a.size(); ++i) largest = std::max(largest, std::hypot(a[i].x - b[i].x, a[i].y - b[i].y));
    return largest;
}

TEST(SimDepthCamera, FramesFollowTheClockAt30PerSecond)
{
    Camera c;
    const struct {
        double ms;            // clock time since power-on
        unsigned long frame;  // the frame taken last then
    } cases[] = {{-1.0, 0}, {0.0, 1}, {33.0, 1}, {33.34, 2}, {1000.0, 31}, {1010.0, 31}};
    for (const auto& k : cases) EXPECT_EQ(c.camera.frameAt(1000.0 + k.ms), k.frame) << k.ms;
    EXPECT_DOUBLE_EQ(c.camera.frameTimeMs(31), 1000.0);

    // A grab waits for the next frame: the manual clock is moved to it, never back.
    EXPECT_EQ(c.camera.nextFrame(0), 1u);
    EXPECT_DOUBLE_EQ(c.clock->nowMs(), 1000.0);
    EXPECT_EQ(c.camera.nextFrame(1), 2u);
    EXPECT_NEAR(c.clock->nowMs(), 1000.0 + 1000.0 / 30.0, 1e-9);
    // A reader that fell behind gets the newest frame, not the next one.
    c.clock->set(1000.0 + 500.0);
    EXPECT_EQ(c.camera.nextFrame(2), 16u);
    EXPECT_DOUBLE_EQ(c.clock->nowMs(), 1500.0);
}

TEST(SimDepthCamera, HeldStillAtEveryPoseWithTheWholeBoardInView)
{
    Camera c;
    const SimDepthCamera& camera = c.camera;
    const int poses = static_cast<int>(camera.path().poses().size());
    ASSERT_EQ(poses, DepthCameraConfig{}.views.views) << "every view found a pose with the board inside the image";
    const cv::Size size = camera.size();
    for (int i = 0; i < poses; ++i) {
        const unsigned long n = heldFrame(camera, i);
        ASSERT_EQ(camera.heldPose(n), i);
        const std::vector<cv::Point2d> centres = camera.circleCentres(n);
        ASSERT_EQ(centres.size(), 15u);
        for (const cv::Point2d& p : centres) EXPECT_TRUE(cv::Rect2d(0, 0, size.width, size.height).contains(p)) << i;
        // The hand's tremor (0.1 mm) while held moves the image by at most
        // about a quarter pixel from one 100 ms pass to the next: still, for
        // the run's 1 px threshold.
        EXPECT_LT(largestShift(centres, camera.circleCentres(n + 3)), 0.5) << i;
        if (i + 1 < poses) {
            // Between two poses the camera moves: half-way through the move the image is elsewhere.
            const double s = camera.path().holdStart(i) + DepthCameraConfig{}.holdS + DepthCameraConfig{}.moveS / 2;
            const unsigned long moving = static_cast<unsigned long>(std::floor(s * 30.0)) + 1;
            EXPECT_EQ(camera.heldPose(moving), -1);
            EXPECT_GT(largestShift(centres, camera.circleCentres(moving)), 5.0) << i;
        }
    }
}

TEST(SimDepthCamera, TheGridFinderMeetsTheTrueCentres)
{
    Camera c;
    const SimDepthCamera& camera = c.camera;
    double sum = 0, largest = 0;
    int points = 0, found = 0;
    for (int i = 0; i < 12; ++i) {
        const unsigned long n = heldFrame(camera, i);
        const cv::Mat image = camera.colourImage(n);
        ASSERT_EQ(image.type(), CV_8UC3);
        ASSERT_EQ(image.size(), camera.size());
        std::vector<cv::Point2f> detection;
        if (!cv::findCirclesGrid(image, {3, 5}, detection, cv::CALIB_CB_ASYMMETRIC_GRID, cv::SimpleBlobDetector::create()))
            continue;
        ++found;
        // Each detected centre against the nearest true one (the finder picks its own order).
        for (const cv::Point2f& d : detection) {
            double nearest = std::numeric_limits<double>::max();
            for (const cv::Point2d& t : camera.circleCentres(n)) nearest = std::min(nearest, std::hypot(d.x - t.x, d.y - t.y));
            sum += nearest * nearest;
            largest = std::max(largest, nearest);
            ++points;
        }
    }
    // Held views show the whole grid sharply: the finder finds nearly all of them.
    EXPECT_GE(found, 11);
    // A blob's centre is the centroid of its thresholded area: the noise (2 grey
    // levels on a contrast of about 150, over the 60-110 px outline of a circle
    // 11-19 px in radius) moves it by a few hundredths of a pixel, and the
    // perspective of a board tilted up to 40 degrees puts the ellipse's
    // centroid up to about 0.15 px off the image of the circle's centre. A
    // wrong projection, a shifted or mirrored render would be pixels off.
    EXPECT_LT(std::sqrt(sum / points), 0.1);
    EXPECT_LT(largest, 0.25);
}

TEST(SimDepthCamera, ItsOwnCalibrationIsTheDataSheetsNotTheTruth)
{
    Camera c;
    const auto own = c.camera.ownCalibration().calibration(VgCaptureCalibration::kColor);
    ASSERT_TRUE(own);
    cv::Mat K, D;
    ASSERT_TRUE(own->getBestFitCVModel(K, D));
    EXPECT_DOUBLE_EQ(K.at<double>(0, 0), 600.0);
    EXPECT_DOUBLE_EQ(K.at<double>(0, 2), 319.5);
    EXPECT_EQ(cv::countNonZero(D), 0);
    // The truth differs by several pixels in focal length and principal point.
    const cv::Matx33d& T = c.camera.trueCamera().cameraMatrix();
    EXPECT_GT(std::abs(T(0, 0) - 600.0), 5.0);
    EXPECT_GT(std::abs(T(0, 2) - 319.5), 3.0);
}

} // namespace
