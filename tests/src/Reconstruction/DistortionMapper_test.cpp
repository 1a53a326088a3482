#include <gtest/gtest.h>

#include "src/Reconstruction/DistortionMapper.h"
#include "sim/world/ScannerRig.h"

using Tamv6m2p4i30t0::CameraSensorSimpleCV;

TEST(DistortionMapper, SameSensorMapsEveryPixelToItself)
{
    // A posed, distorted camera: the map must not depend on its pose in the rig.
    const auto cam = sim::makeScannerRig().ir0;
    const cv::Size size = cam->imageSize();
    const auto mapper = Vek_1_1::makeSmart<DistortionMapper>(cam, cam, size);
    const cv::Mat& map = mapper->map();
    ASSERT_EQ(map.size(), size);
    double worst = 0;
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) {
            const cv::Vec2f p = map.at<cv::Vec2f>(y, x);
            worst = std::max(worst, std::hypot(double(p[0]) - x, double(p[1]) - y));
        }
    EXPECT_LT(worst, 1e-3);

    cv::Mat source(size, CV_8U);
    cv::randu(source, 0, 256);
    cv::Mat out;
    EXPECT_EQ(mapper->remap(source, out), 0);
    EXPECT_EQ(out.type(), CV_8U);
    EXPECT_EQ(cv::norm(out, source, cv::NORM_INF), 0);
}

TEST(DistortionMapper, PixelsMappedOutsideTheSourceBecomeZero)
{
    // The source looks at a narrower field: the outer output pixels fall outside it.
    const cv::Matx33d wide(300, 0, 99.5, 0, 300, 79.5, 0, 0, 1), narrow(600, 0, 99.5, 0, 600, 79.5, 0, 0, 1);
    const auto out = std::make_shared<CameraSensorSimpleCV>(cv::Mat(wide), cv::noArray());
    const auto src = std::make_shared<CameraSensorSimpleCV>(cv::Mat(narrow), cv::Mat(cv::Vec<double, 5>(-0.2, 0, 0, 0, 0)));
    DistortionMapper mapper(src, out, cv::Size(200, 160));
    const cv::Mat source(160, 200, CV_32F, cv::Scalar(7.0f));
    cv::Mat result;
    mapper.remap(source, result);
    ASSERT_EQ(result.size(), cv::Size(200, 160));
    EXPECT_EQ(result.type(), CV_32F);
    EXPECT_EQ(result.at<float>(0, 0), 0.0f);
    EXPECT_EQ(result.at<float>(159, 199), 0.0f);
    EXPECT_NEAR(result.at<float>(80, 100), 7.0f, 1e-5);
    const cv::Vec2f centre = mapper.map().at<cv::Vec2f>(80, 100);
    EXPECT_NEAR(centre[0], 100.5, 0.01); // twice the focal length doubles the offset from the centre
}
