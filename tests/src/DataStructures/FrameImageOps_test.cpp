#include "src/DataStructures/FrameImageOps.h"

#include "KyrCore/EdgeDetection.h"
#include "KyrCore/KyrCore.h"
#include "src/DataStructures/CameraGeometry.h"
#include "src/Edges/Preprocessing.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

using namespace Tamv6m2p4i30t0;

namespace {

cv::Mat testColour(int w = 160, int h = 120)
{
    cv::Mat img(h, w, CV_8UC3);
    cv::randu(img, cv::Scalar::all(30), cv::Scalar::all(120));
    cv::rectangle(img, cv::Rect(w / 4, h / 4, w / 2, h / 2), cv::Scalar(200, 180, 160), cv::FILLED);
    return img;
}

UndistortionCache::Result maps(int w = 160, int h = 120)
{
    CameraParams c;
    c.intrinsic = {150.0, 0, w / 2.0, 0, 0, 150.0, h / 2.0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    c.distortion = {0.1, 0.0, 0.0, 0.0, 0.0};
    c.width = static_cast<unsigned>(w);
    c.height = static_cast<unsigned>(h);
    UndistortionCache cache;
    return cache.get(c);
}

} // namespace

TEST(FrameImageOps, UndistortedGreyIsRemappedGrey)
{
    const cv::Mat colour = testColour();
    const auto m = maps();
    const cv::Mat undist = FrameImageOps::undistortedGrey(colour, m.map1, m.map2);
    cv::Mat grey, expected;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    cv::remap(grey, expected, m.map1, m.map2, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
    ASSERT_EQ(undist.type(), CV_8UC1);
    EXPECT_EQ(cv::norm(undist, expected, cv::NORM_INF), 0.0);
    EXPECT_TRUE(FrameImageOps::undistortedGrey(cv::Mat(), m.map1, m.map2).empty());
    EXPECT_TRUE(FrameImageOps::undistortedGrey(colour, cv::Mat(), cv::Mat()).empty());
}

TEST(FrameImageOps, PyramidLevelZeroIsClaheOfUndistortedGrey)
{
    const auto m = maps(320, 240);
    const cv::Mat undist = FrameImageOps::undistortedGrey(testColour(320, 240), m.map1, m.map2);
    std::vector<cv::Mat> pyramid;
    FrameImageOps::buildTrackingPyramid(undist, {}, pyramid);
    ASSERT_EQ(pyramid.size(), 8u); // 4 levels, image and derivatives each
    cv::Mat expected;
    EdgeDetection::clahe(undist, expected);
    // Level 0 is the enhanced image itself (possibly with a border around it).
    ASSERT_EQ(pyramid[0].size(), undist.size());
    EXPECT_EQ(cv::norm(pyramid[0], expected, cv::NORM_INF), 0.0);
    EXPECT_EQ(pyramid[1].type(), CV_16SC2);
    EXPECT_EQ(pyramid[1].size(), undist.size());
    EXPECT_EQ(pyramid[2].size(), cv::Size(160, 120));
    EXPECT_EQ(pyramid[6].size(), cv::Size(40, 30));

    std::vector<cv::Mat> none{cv::Mat(2, 2, CV_8U)};
    FrameImageOps::buildTrackingPyramid(cv::Mat(), {}, none);
    EXPECT_TRUE(none.empty());
}

TEST(FrameImageOps, PreFilterAndContrastModes)
{
    cv::Mat grey(64, 64, CV_8UC1);
    cv::randu(grey, 40, 200);
    struct Case {
        double weight;
        int contrast;
    };
    for (const Case c : {Case{0.0, 0}, Case{0.0, 1}, Case{0.0, 2}, Case{0.6, 0}, Case{-0.6, 0}, Case{0.6, 1}}) {
        cv::Mat filtered = c.weight == 0.0 ? grey : cv::Mat(), expected;
        if (c.weight > 0) {
            Kyr::Edges::Preprocessing::differenceOfGaussian2(grey, filtered, 0.275, 1.1, c.weight, -1);
        } else if (c.weight < 0) {
            Kyr::Edges::Preprocessing::differenceOfGaussian(grey, filtered, 5, -c.weight);
        }
        if (c.contrast == 0) {
            expected = filtered;
        } else if (c.contrast == 1) {
            EdgeDetection::clahe(filtered, expected);
        } else {
            cv::equalizeHist(filtered, expected);
        }
        FrameImageOps::PyramidSettings s;
        s.dogWeight = c.weight;
        s.contrastMode = c.contrast;
        EXPECT_EQ(cv::norm(FrameImageOps::enhanced(grey, s), expected, cv::NORM_INF), 0.0)
            << c.weight << " " << c.contrast;
    }
}

TEST(FrameImageOps, MaskWithoutCriticalColourIsRangeBorderAndCircle)
{
    cv::Mat depth(60, 80, CV_32FC3, cv::Scalar(0, 0, 1.0));
    depth(cv::Rect(30, 20, 10, 10)).setTo(cv::Scalar(0, 0, 9.0)); // too far
    depth.at<cv::Vec3f>(30, 50) = {0, 0, 0};                      // no depth
    FrameImageOps::MaskSettings s;
    s.maxDistance = 5.0;
    s.cropBorder = 4;
    s.criticalColor = -1;
    const cv::Mat mask = FrameImageOps::exclusionMask(depth, testColour(80, 60), s);
    cv::Mat expected = KyrCore::length(depth, 5.0) | KyrCore::crop(depth.size(), 4) | KyrCore::circle(depth.size(), 40);
    EXPECT_EQ(cv::norm(mask, expected, cv::NORM_INF), 0.0);
    EXPECT_EQ(mask.at<uchar>(25, 35), 255);
    EXPECT_EQ(mask.at<uchar>(30, 50), 255);
    EXPECT_EQ(mask.at<uchar>(10, 60), 0);

    // With a critical colour the common edges of colour and depth join in.
    cv::Mat colour(60, 80, CV_8UC3, cv::Scalar(20, 20, 20));
    colour.colRange(40, 80).setTo(cv::Scalar(220, 220, 220));
    cv::Mat stepDepth(60, 80, CV_32FC3, cv::Scalar(0, 0, 1.0));
    stepDepth.colRange(40, 80).setTo(cv::Scalar(0, 0, 2.0));
    s.criticalColor = 5;
    const cv::Mat withEdges = FrameImageOps::exclusionMask(stepDepth, colour, s);
    EXPECT_EQ(withEdges.at<uchar>(30, 40), 255);
    EXPECT_EQ(withEdges.at<uchar>(30, 30), 0);
    EXPECT_TRUE(FrameImageOps::exclusionMask(cv::Mat(), colour, s).empty());
}
