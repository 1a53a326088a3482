// The calibration report's figures: the turn between a made and a true camera
// orientation (exact down to the hundredths of a microradian the factory
// cameras reach, across the whole range of angles and axes), the projection
// difference over the whole image, and the digits they are printed to.
#include "host/CalibrationFigures.h"

#include <opencv2/calib3d.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace {

cv::Matx33d rotation(const cv::Vec3d& axisAngle)
{
    cv::Matx33d r;
    cv::Rodrigues(axisAngle, r);
    return r;
}

TEST(CalibrationFigures, TheTurnBetweenTwoOrientationsIsTheirRelativeAngleDownToTheSmallest)
{
    const cv::Matx33d base = rotation({0.3, -1.1, 0.7});
    const cv::Vec3d axes[] = {{1, 0, 0}, {0, 0, 1}, cv::normalize(cv::Vec3d(1, -2, 0.5))};
    for (const double angle : {0.0, 2e-9, 3e-7, 2e-6, 9.9e-6, 1e-4, 0.02, 1.0, 3.0}) {
        for (const cv::Vec3d& axis : axes) {
            SCOPED_TRACE(::testing::Message() << "angle " << angle << " about " << axis);
            const cv::Matx33d turned = rotation(axis * angle) * base;
            // The matrices carry about 1e-16 of rounding, which bounds an angle near 0 and near pi.
            EXPECT_NEAR(KyrHost::turnBetween(turned, base), angle, 1e-13 + 1e-12 * angle);
            EXPECT_NEAR(KyrHost::turnBetween(base, turned), angle, 1e-13 + 1e-12 * angle);
        }
    }
}

} // namespace

namespace {

using Tamv6m2p4i30t0::CameraSensorSimpleCV;

TEST(CalibrationFigures, FiguresAreWrittenToThreeSignificantDigits)
{
    const std::pair<double, const char*> cases[] = {
        {0.0531234, "0.0531"}, {0.002134, "0.00213"}, {0.0999999, "0.100"}, {9.996, "10.0"},
        {123.4, "123"},        {-0.04567, "-0.0457"}, {0.0, "0"},           {1.5e-5, "0.0000150"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(KyrHost::significant(value, 3), text) << value;
}

// The projection difference covers the whole image: a k3 that only the
// corners feel shows there at its full size, and a principal point 0.05 px
// off shows 0.05 px everywhere.
TEST(CalibrationFigures, TheProjectionDifferenceReachesTheImageCorners)
{
    const cv::Size size(1280, 1024);
    const cv::Matx33d K(1050, 0, 639.5, 0, 1050, 511.5, 0, 0, 1);
    const cv::Vec<double, 5> D(-0.08, 0.04, 0, 0, 0);
    const auto calibration = [&](const cv::Matx33d& k, const cv::Vec<double, 5>& d) {
        VgCaptureCalibration c;
        for (const int channel : {VgCaptureCalibration::kColor, VgCaptureCalibration::kIr0, VgCaptureCalibration::kIr1})
            c.setCameraCalibration(channel, std::make_shared<CameraSensorSimpleCV>(cv::Mat(k), cv::Mat(d), cv::noArray(),
                                                                                   cv::noArray(), size));
        return c;
    };
    const VgCaptureCalibration truth = calibration(K, D);

    cv::Matx33d shifted = K;
    shifted(0, 2) += 0.05;
    for (const KyrHost::CameraErrors& e : KyrHost::cameraErrors(calibration(shifted, D), truth)) {
        EXPECT_NEAR(e.projectionRms, 0.05, 1e-6) << e.channel;
        EXPECT_NEAR(e.projectionMax, 0.05, 1e-6) << e.channel;
    }

    // The true corner pixel's ray, as OpenCV projects it through the made lens.
    cv::Vec<double, 5> bent = D;
    bent[4] = 0.002;
    std::vector<cv::Point2d> corner{{0.0, 0.0}}, ray;
    cv::undistortPoints(corner, ray, K, D, cv::noArray(), cv::noArray(),
                        cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 100, 1e-14));
    std::vector<cv::Point2d> made;
    cv::projectPoints(std::vector<cv::Point3d>{{ray[0].x, ray[0].y, 1.0}}, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), K, bent,
                      made);
    const double atCorner = cv::norm(made[0] - corner[0]);
    ASSERT_GT(atCorner, 0.1);
    const std::vector<KyrHost::CameraErrors> errors = KyrHost::cameraErrors(calibration(K, bent), truth);
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_NEAR(errors[0].projectionMax, atCorner, 1e-3 * atCorner);
    EXPECT_LT(errors[0].projectionRms, 0.5 * atCorner);
}

} // namespace

namespace {

// Two parallel infrared cameras: moving the second along the baseline scales
// every triangulated depth by the new baseline over the true one.
TEST(CalibrationFigures, TheStereoDepthScaleIsTheBaselineRatio)
{
    const cv::Size size(1280, 1024);
    const cv::Matx33d K(1050, 0, 639.5, 0, 1050, 511.5, 0, 0, 1);
    const auto pair = [&](double baseline) {
        VgCaptureCalibration c;
        const cv::Vec<double, 5> D(-0.08, 0.04, 0, 0, 0);
        const auto at = [&](double x) { // the camera's centre at (x, 0, 0), looking along z
            return std::make_shared<CameraSensorSimpleCV>(cv::Mat(K), cv::Mat(D), cv::Mat(cv::Vec3d(0, 0, 0)),
                                                          cv::Mat(cv::Vec3d(-x, 0, 0)), size);
        };
        c.setCameraCalibration(VgCaptureCalibration::kIr0, at(0.0));
        c.setCameraCalibration(VgCaptureCalibration::kIr1, at(baseline));
        return c;
    };
    const VgCaptureCalibration truth = pair(0.1);
    for (const double made : {0.1003, 0.0999, 0.12}) {
        const auto e = KyrHost::stereoErrors(pair(made), truth);
        ASSERT_TRUE(e) << made;
        EXPECT_GT(e->points, 1000) << made;
        EXPECT_NEAR(e->depthScale, made / 0.1, 1e-9) << made;
        EXPECT_GT(e->rmsMm, 0.0) << made;
    }
    EXPECT_FALSE(KyrHost::stereoErrors(VgCaptureCalibration(), truth));
}

} // namespace
