#include "src/DataStructures/MatToBitmap.h"

#include <gtest/gtest.h>

#include <cstring>

using Tamv6m2p4i30t0::BitmapPS;

TEST(MatToBitmap, ConvertsEachSupportedType)
{
    // Empty images give the grey 320x240 placeholder.
    for (const cv::Mat& empty : {cv::Mat(), cv::Mat(0, 5, CV_8UC3)}) {
        auto bitmap = matToBitmap(empty);
        ASSERT_TRUE(bitmap);
        EXPECT_EQ(bitmap->width(), 320);
        EXPECT_EQ(bitmap->height(), 240);
        EXPECT_EQ(bitmap->pixel(0, 0), 0x888888u);
        EXPECT_EQ(bitmap->pixel(319, 239), 0x888888u);
    }

    cv::Mat grey(2, 3, CV_8UC1);
    grey.at<std::uint8_t>(0, 0) = 0x00;
    grey.at<std::uint8_t>(0, 1) = 0x7F;
    grey.at<std::uint8_t>(1, 2) = 0xFF;
    auto g = matToBitmap(grey);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->width(), 3);
    EXPECT_EQ(g->height(), 2);
    EXPECT_EQ(g->pixel(0, 0), 0x000000u);
    EXPECT_EQ(g->pixel(1, 0), 0x7F7F7Fu);
    EXPECT_EQ(g->pixel(2, 1), 0xFFFFFFu);

    // Colour rows are copied byte for byte into padded bitmap rows (5 pixels: 15 bytes, 16 per line).
    cv::Mat colour(3, 5, CV_8UC3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) colour.at<cv::Vec3b>(y, x) = cv::Vec3b(x, y, 200);
    auto c = matToBitmap(colour);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->bytesPerLine(), 16);
    for (int y = 0; y < 3; ++y) EXPECT_EQ(std::memcmp(c->line(y), colour.ptr(y), 15), 0);
    EXPECT_EQ(c->pixel(4, 2), 0xC80204u);

    // Float colour images give the raw bits of their third channel.
    cv::Mat floats(1, 2, CV_32FC3, cv::Scalar(1.0f, 2.0f, 0.5f));
    floats.at<cv::Vec3f>(0, 1)[2] = -3.25f;
    auto f = matToBitmap(floats);
    ASSERT_TRUE(f);
    std::uint32_t half, negative;
    const float a = 0.5f, b = -3.25f;
    std::memcpy(&half, &a, 4);
    std::memcpy(&negative, &b, 4);
    EXPECT_EQ(f->pixel(0, 0), half);
    EXPECT_EQ(f->pixel(1, 0), negative);

    for (int type : {CV_16UC1, CV_8UC4, CV_32FC1, CV_64FC3}) EXPECT_FALSE(matToBitmap(cv::Mat(2, 2, type))) << type;

    // A view into a larger image (non-contiguous rows) is read row by row.
    cv::Mat big(4, 8, CV_8UC1, cv::Scalar(9));
    big(cv::Rect(2, 1, 3, 2)).setTo(0x40);
    auto roi = matToBitmap(big(cv::Rect(2, 1, 3, 2)));
    EXPECT_EQ(roi->pixel(2, 1), 0x404040u);
}
