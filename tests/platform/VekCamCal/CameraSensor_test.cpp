/*
 * Checks the simple OpenCV-style camera by round trips and by formulas written out in the tests,
 * with no stored reference values. Pixels are undistorted and projected back, world points are
 * projected both directly and through hand-applied extrinsics, and rays rebuilt from pixels must
 * pass through the points they came from. A helper supplies the same lens and pose to each test,
 * and the literals 1100, 1105, 639.5 and 511.5 in the expectations repeat its matrix, so they have
 * to change together.
 */
#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>

#include "VekCamCal/CameraSensor.h"

using Tamv6m2p4i30t0::CameraSensorSimpleCV;

namespace {

// The coefficients are in OpenCV's order k1, k2, p1, p2, k3. The rotation goes in as a Rodrigues
// vector, though the getter hands back a 3x3 matrix.
CameraSensorSimpleCV distortedCamera()
{
    const cv::Matx33d K(1100, 0, 639.5, 0, 1105, 511.5, 0, 0, 1);
    const cv::Vec<double, 5> D(-0.10, 0.06, 0.0004, -0.0003, -0.01);
    return CameraSensorSimpleCV(cv::Mat(K), cv::Mat(D), cv::Mat(cv::Vec3d(0.02, -0.03, 0.01)),
                                cv::Mat(cv::Vec3d(0.075, 0.0, 0.01)), cv::Size(1280, 1024));
}

} // namespace

TEST(CameraSensor, UndistortThenProjectReturnsEveryPixel)
{
    // The scanner's lenses and a strongly distorting wide-angle one.
    const cv::Matx33d K(1100, 0, 639.5, 0, 1105, 511.5, 0, 0, 1);
    const cv::Vec<double, 5> wide(-0.35, 0.15, 0.001, -0.001, -0.03);
    for (const CameraSensorSimpleCV& cam :
         {distortedCamera(), CameraSensorSimpleCV(cv::Mat(K), cv::Mat(wide), cv::Mat(), cv::Mat(), cv::Size(1280, 1024))}) {
        std::vector<cv::Point2d> pixels;
        // 65 rows by 81 columns, reaching slightly past the image: the first row lies at y =
        // -0.375 and the last column at x = 1280.25, so the inversion is also held at the border,
        // where distortion is strong.
        for (int y = 0; y <= 1024; y += 16)
            for (int x = 0; x <= 1280; x += 16)
                pixels.emplace_back(x + 0.25, y - 0.375);
        std::vector<cv::Point2d> normalised, back;
        cam.undistortPoints(pixels, normalised);
        std::vector<cv::Point3d> rays;
        for (const auto& n : normalised)
            rays.emplace_back(n.x, n.y, 1.0);
        // The flags ask for distortion and for points already in the sensor frame. Without the
        // second, the first camera's pose would be applied and the round trip would not close.
        cam.projectPoints(rays, back, true, true);
        double worst = 0;
        for (std::size_t i = 0; i < pixels.size(); ++i)
            worst = std::max(worst, cv::norm(back[i] - pixels[i]));
        EXPECT_LT(worst, 1e-6);
    }
}

TEST(CameraSensor, WorldPointsGoThroughTheExtrinsics)
{
    const CameraSensorSimpleCV cam = distortedCamera();
    cv::Mat R, t;
    cam.getExtrinsicParameters(R, t);
    ASSERT_EQ(R.size(), cv::Size(3, 3));
    EXPECT_NEAR(cv::norm(R * R.t() - cv::Mat::eye(3, 3, CV_64F)), 0, 1e-12);
    const std::vector<cv::Point3d> world{{0.1, -0.2, 1.0}, {-0.3, 0.25, 2.0}};
    std::vector<cv::Point2d> viaWorld, viaSensor, ideal;
    cam.projectPoints(world, viaWorld, true, false);
    std::vector<cv::Point3d> local;
    for (const auto& p : world) {
        // The extrinsics map world to sensor, x = R * X + t. The two projections below have to
        // agree with this convention.
        const cv::Vec3d x = cam.rotation() * cv::Vec3d(p.x, p.y, p.z) + cam.translation();
        local.emplace_back(x[0], x[1], x[2]);
    }
    cam.projectPoints(local, viaSensor, true, true);
    cam.projectPoints(local, ideal, false, true);
    for (std::size_t i = 0; i < world.size(); ++i) {
        EXPECT_LT(cv::norm(viaWorld[i] - viaSensor[i]), 1e-9);
        const cv::Point2d pinhole(1100 * local[i].x / local[i].z + 639.5, 1105 * local[i].y / local[i].z + 511.5);
        EXPECT_LT(cv::norm(ideal[i] - pinhole), 1e-9);
    }

    // The world ray of the projection passes through the point.
    std::vector<cv::Point3d> dirs;
    cam.rayReconstruction(viaWorld, dirs, true);
    for (std::size_t i = 0; i < world.size(); ++i) {
        const cv::Vec3d toPoint = cv::Vec3d(world[i].x, world[i].y, world[i].z) - cam.center();
        const cv::Vec3d d(dirs[i].x, dirs[i].y, dirs[i].z);
        EXPECT_NEAR(cv::norm(d), 1.0, 1e-12);
        // As d has unit length, the norm of the cross product is the distance of the point from
        // the ray. It is also zero for a ray pointing backwards, which the dot product rules out.
        EXPECT_LT(cv::norm(toPoint.cross(d)), 1e-9);
        EXPECT_GT(toPoint.dot(d), 0);
    }
    EXPECT_FALSE(cam.handlesDepthValues());
}

TEST(CameraSensor, BestFitModelDuplicateAndBadInput)
{
    const CameraSensorSimpleCV cam = distortedCamera();
    cv::Mat K, D;
    ASSERT_TRUE(cam.getBestFitCVModel(K, D));
    EXPECT_EQ(K.at<double>(1, 1), 1105);
    EXPECT_EQ(D.total(), 5u);
    EXPECT_EQ(D.at<double>(4), -0.01);

    auto copy = cam.duplicate();
    // Moving the copy to the origin must leave the original's centre where it was; shared
    // extrinsics would make the two centres equal.
    copy->setExtrinsicParameters(cv::Mat::eye(3, 3, CV_64F), cv::Mat::zeros(3, 1, CV_64F));
    EXPECT_NE(cam.center(), copy->center());
    EXPECT_EQ(copy->imageSize(), cv::Size(1280, 1024));

    EXPECT_THROW(CameraSensorSimpleCV(cv::Mat::eye(2, 2, CV_64F), cv::noArray()), std::invalid_argument);
    EXPECT_THROW(CameraSensorSimpleCV(cv::Mat::eye(3, 3, CV_64F), cv::Mat::zeros(8, 1, CV_64F)), std::invalid_argument);
    EXPECT_THROW(copy->setExtrinsicParameters(cv::Mat::eye(2, 2, CV_64F), cv::Mat::zeros(3, 1, CV_64F)), std::invalid_argument);

    // Float interface agrees with the double one.
    std::vector<cv::Point2f> f{{100.5f, 900.25f}}, fn;
    cam.undistortPoints(f, fn);
    std::vector<cv::Point2d> d{{100.5, 900.25}}, dn;
    cam.undistortPoints(d, dn);
    EXPECT_NEAR(fn[0].x, dn[0].x, 1e-6);
    EXPECT_NEAR(fn[0].y, dn[0].y, 1e-6);
}
