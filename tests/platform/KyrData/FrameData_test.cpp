/*
 * Checks that the colour, depth and feature containers report empty before they are filled and
 * again after a reset. For the depth container it also checks that the camera is handed out by its
 * class, and that the camera outlives a reset of the image.
 */
#include "KyrData/ColorData.h"
#include "KyrData/DepthData.h"
#include "KyrData/FbmData.h"

#include <gtest/gtest.h>

namespace {
struct Sensor : Vek_1_1::RefCounted {
    int id = 11;
};
// A second class beside Sensor, so that the stored camera can be asked for under a type it does
// not have.
struct OtherSensor : Vek_1_1::RefCounted {};
} // namespace

TEST(KyrData, ContainersHoldAndResetTheirData)
{
    KyrData::ColorData color;
    EXPECT_TRUE(color.empty());
    color.colorImg() = cv::Mat(4, 6, CV_8UC3, cv::Scalar(1, 2, 3));
    EXPECT_FALSE(color.empty());
    color.reset();
    EXPECT_TRUE(color.empty());

    Vek_1_1::SmartPtr<Vek_1_1::RefCounted> options(new Vek_1_1::RefCounted);
    Vek_1_1::SmartPtr<const Sensor> sensor(new Sensor);
    KyrData::DepthData depth(options);
    EXPECT_EQ(depth.options().get(), options.get());
    EXPECT_FALSE(depth.camera<Sensor>());
    depth.camera(sensor);
    depth.depthImg() = cv::Mat(2, 2, CV_16UC1, cv::Scalar(500));
    EXPECT_EQ(depth.camera<Sensor>()->id, 11);
    EXPECT_FALSE(depth.camera<OtherSensor>());  // asked as another class: none
    depth.reset();
    EXPECT_TRUE(depth.empty());
    EXPECT_EQ(depth.camera<Sensor>().get(), sensor.get());  // the sensor stays

    KyrData::FbmData fbm;
    EXPECT_TRUE(fbm.empty());
    fbm.keys().emplace_back(1.f, 2.f, 3.f);
    fbm.descriptors() = cv::Mat::ones(1, 32, CV_8U);
    EXPECT_FALSE(fbm.empty());
    fbm.reset();
    EXPECT_TRUE(fbm.empty());
}
