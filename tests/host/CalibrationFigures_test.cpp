// The turn between a made and a true camera orientation, as the calibration
// report prints it: exact down to the hundredths of a microradian the factory
// cameras reach, across the whole range of angles and axes.
#include "host/CalibrationFigures.h"

#include <opencv2/calib3d.hpp>

#include <gtest/gtest.h>

#include <cmath>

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
