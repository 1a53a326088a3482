#include "src/DataStructures/RenderTools2d.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdlib>
#include <set>

TEST(RenderTools2d, ColourPerNumberFromAFixedPalette)
{
    EXPECT_EQ(RenderTools::randomColor(-1), RenderTools::randomColor(1023));
    EXPECT_EQ(RenderTools::randomColor(1024), RenderTools::randomColor(0));
    EXPECT_EQ(RenderTools::randomColor(-2049), RenderTools::randomColor(1023));
    std::set<std::vector<double>> distinct;
    for (int i = 0; i < 1024; ++i) {
        const cv::Scalar c = RenderTools::randomColor(i);
        const double mean = (c[0] + c[1] + c[2]) / 3;
        EXPECT_GE(std::max({std::abs(c[0] - mean), std::abs(c[1] - mean), std::abs(c[2] - mean)}), 49.0) << i;
        distinct.insert({c[0], c[1], c[2]});
    }
    EXPECT_GT(distinct.size(), 1000u);
}

TEST(RenderTools2d, TextSizeAndPlacement)
{
    cv::Mat img(60, 200, CV_8UC3, cv::Scalar::all(0));
    EXPECT_EQ(RenderTools::drawText(img, Vek_1_1::String(L""), {5, 5}, cv::Scalar(255, 255, 255), 0.5, 1), cv::Size(0, 0));
    cv::Mat none;
    EXPECT_EQ(RenderTools::drawText(none, Vek_1_1::String(L"12"), {5, 5}, cv::Scalar(255, 255, 255), 0.5, 1), cv::Size(0, 0));

    int baseline = 0;
    const cv::Size one = cv::getTextSize("17", cv::FONT_HERSHEY_SIMPLEX, 0.5, 1, &baseline);
    const cv::Size size = RenderTools::drawText(img, Vek_1_1::String(L"17"), {5, 5}, cv::Scalar(255, 255, 255), 0.5, 1);
    EXPECT_EQ(size, cv::Size(one.width + 1, one.height + baseline + 1));
    // Left and below the point: nothing above or left of it.
    cv::Mat grey;
    cv::cvtColor(img, grey, cv::COLOR_BGR2GRAY);
    EXPECT_EQ(cv::countNonZero(grey.rowRange(0, 5)), 0);
    EXPECT_EQ(cv::countNonZero(grey.colRange(0, 4)), 0);
    EXPECT_GT(cv::countNonZero(grey), 0);
    // Two lines (an empty one dropped) are twice as high.
    const cv::Size two = RenderTools::drawText(img, Vek_1_1::String(L"17\n\n17"), {5, 5}, cv::Scalar(255, 0, 0), 0.5, 1);
    EXPECT_EQ(two.height, 2 * size.height);
    EXPECT_EQ(two.width, size.width);
}
