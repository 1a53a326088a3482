/*
 * Checks the image masks and the edge images of KyrCore on small synthetic inputs, and compares
 * the contrast equalisation of EdgeDetection with OpenCV's own. In the masks 255 marks an excluded
 * pixel and 0 a kept one, so the expected counts are those of the pixels left out.
 */
#include "KyrCore/EdgeDetection.h"
#include "KyrCore/KyrCore.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>

TEST(KyrCore, LengthExcludesMissingAndFarPoints)
{
    cv::Mat points(1, 5, CV_32FC3);
    points.at<cv::Vec3f>(0, 0) = {0.0f, 0.0f, 1.0f};   // 1 m: kept
    points.at<cv::Vec3f>(0, 1) = {3.0f, 0.0f, 4.0f};   // 5 m: on the limit, kept
    // The length is sqrt(9 + 0.01 + 16), about 5.001, while z is 4: the limit applies to the
    // distance from the origin, not to the depth.
    points.at<cv::Vec3f>(0, 2) = {3.0f, 0.1f, 4.0f};   // beyond: excluded
    points.at<cv::Vec3f>(0, 3) = {1.0f, 1.0f, 0.0f};   // no depth: excluded
    points.at<cv::Vec3f>(0, 4) = {0.0f, 0.0f, NAN};    // invalid: excluded
    const cv::Mat mask = KyrCore::length(points, 5.0);
    ASSERT_EQ(mask.type(), CV_8UC1);
    const uchar expected[] = {0, 0, 255, 255, 255};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(mask.at<uchar>(0, i), expected[i]) << i;
    }
    // Single-channel 16-bit depth is in millimetres while the limit stays in metres, so 4000 is
    // kept, 6000 is beyond 5 m and 0 has no depth.
    const cv::Mat mm = (cv::Mat_<unsigned short>(1, 3) << 0, 4000, 6000);
    const cv::Mat m2 = KyrCore::length(mm, 5.0);
    EXPECT_EQ(m2.at<uchar>(0, 0), 255);
    EXPECT_EQ(m2.at<uchar>(0, 1), 0);
    EXPECT_EQ(m2.at<uchar>(0, 2), 255);
    EXPECT_TRUE(KyrCore::length(cv::Mat(), 5.0).empty());
}

TEST(KyrCore, CropAndCircleMasks)
{
    const cv::Size size(40, 30);
    const cv::Mat crop = KyrCore::crop(size, 3);
    // A border of 3 on every side leaves 34 x 24 = 816 of the 1200 pixels, so 384 are masked.
    EXPECT_EQ(cv::countNonZero(crop), 40 * 30 - 34 * 24);
    EXPECT_EQ(crop.at<uchar>(2, 20), 255);
    EXPECT_EQ(crop.at<uchar>(3, 3), 0);
    EXPECT_EQ(cv::countNonZero(KyrCore::crop(size, 0)), 0);
    EXPECT_EQ(cv::countNonZero(KyrCore::crop(size, 15)), 40 * 30); // wider than half the image

    const cv::Mat circle = KyrCore::circle(size, 20);
    EXPECT_EQ(circle.at<uchar>(15, 20), 0);
    EXPECT_EQ(circle.at<uchar>(0, 0), 255); // corner outside
    // Column 1 is 19 pixels from the centre (20, 15), inside the radius of 20; the corner is 25
    // away.
    EXPECT_EQ(circle.at<uchar>(15, 1), 0);  // inside along the long axis
    EXPECT_EQ(cv::countNonZero(KyrCore::circle(size, 0)), 40 * 30);
}

TEST(KyrCore, EdgesOfColourAndDepth)
{
    cv::Mat colour(20, 20, CV_8UC3, cv::Scalar(10, 10, 10));
    // The step lies between columns 9 and 10, so both respond while columns 3 and 16 are in flat
    // areas.
    colour(cv::Rect(10, 0, 10, 20)).setTo(cv::Scalar(200, 200, 200));
    const cv::Mat e = KyrCore::edges(colour, 5.0);
    EXPECT_GT(e.at<uchar>(10, 9), 0);
    EXPECT_GT(e.at<uchar>(10, 10), 0);
    EXPECT_EQ(e.at<uchar>(10, 3), 0);
    EXPECT_EQ(e.at<uchar>(10, 16), 0);

    cv::Mat depth(20, 20, CV_32FC3, cv::Scalar(0, 0, 1.0));
    depth(cv::Rect(0, 10, 20, 10)).setTo(cv::Scalar(0, 0, 2.0));
    const cv::Mat d = KyrCore::edges(depth, 5.0, 0.0, 3.5);
    EXPECT_GT(d.at<uchar>(9, 5), 0);
    EXPECT_EQ(d.at<uchar>(3, 5), 0);
    EXPECT_EQ(d.at<uchar>(16, 5), 0);
}

TEST(EdgeDetection, ClaheMatchesOpenCV)
{
    cv::Mat grey(64, 80, CV_8UC1);
    cv::randu(grey, 40, 90);
    cv::Mat ours, reference;
    EdgeDetection::clahe(grey, ours);
    cv::createCLAHE(2.0, cv::Size(8, 8))->apply(grey, reference);
    // A largest difference of 0 means equality at every pixel, with clip limit 2.0 and 8 x 8
    // tiles.
    EXPECT_EQ(cv::norm(ours, reference, cv::NORM_INF), 0.0);
}
