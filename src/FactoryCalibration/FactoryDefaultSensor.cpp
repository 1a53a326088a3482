/*
 * Builds a starting camera sensor from fixed nominal values, with the model chosen by an option,
 * and measures how far two sensors disagree in the image. For the comparison, pixels are turned
 * into rays by the source sensor and imaged again by the target, so two sensors with the same
 * model and parameters give differences near zero.
 */
#include "src/FactoryCalibration/FactoryDefaultSensor.h"

#include "src/Base/PluginOption.h"

#include "VekCamCal/CameraSensorDepthDependent.h"
#include "VekCamCal/SingleCameraCalibration.h"

#include <stdexcept>

namespace Tam = Tamv6m2p4i30t0;

namespace FactoryCalibrationHelpers {

cv::Mat nominalCameraMatrix()
{
    cv::Mat K = cv::Mat::eye(3, 3, CV_64F);
    K.at<double>(0, 0) = 1087.2;
    K.at<double>(1, 1) = 1087.3;
    K.at<double>(0, 2) = 637.3;
    K.at<double>(1, 2) = 499.4;
    return K;
}

cv::Mat nominalDistortion()
{
    return (cv::Mat_<double>(5, 1) << -0.118707, 0.143518, 0.000245, -0.000259, 0.007821);
}

std::shared_ptr<Tam::CameraSensor> getDefaultCameraSensor(double calibrationDistance)
{
    const cv::Mat K = nominalCameraMatrix(), D = nominalDistortion();
    switch (pluginOption<int>(L"CameraSensorType")) {
    case 0: {
        auto sensor = std::make_shared<Tam::CameraSensorDepthDependent>(K, D, cv::noArray(), cv::noArray());
        // The distance is set by a round trip: read the basic representation, change that one
        // field, turn it into a parameter vector and load it back. The other fields go in as they
        // were read.
        Tam::CameraSensorDepthDependent::BasicRepresentationType basic = sensor->getBasicRepresentation();
        basic.distance = calibrationDistance;
        std::vector<double> params;
        Tam::CameraSensorDepthDependent::basicToParams(basic, params);
        sensor->initFromParamsVector(params);
        return sensor;
    }
    case 1: return std::make_shared<Tam::SingleCameraCalibration>(K, D, cv::noArray(), cv::noArray());
    case 2: {
        auto sensor = std::make_shared<Tam::CameraSensorSimpleCV>(K, D, cv::noArray(), cv::noArray());
        sensor->fixSameFocalLength(false);
        sensor->fixK3(false);
        return sensor;
    }
    // An unknown option value still yields a sensor, but calibrationDistance has no effect here,
    // as in cases 1 and 2.
    default: return std::make_shared<Tam::CameraSensorDepthDependent>(K, D, cv::noArray(), cv::noArray());
    }
}

std::vector<cv::Point2f> getProjectionDifferences(std::vector<cv::Point2f> imagePoints,
                                                  std::shared_ptr<const Tam::CameraSensor> source,
                                                  std::shared_ptr<const Tam::CameraSensor> target)
{
    if (!source || !target)
        throw std::invalid_argument("getProjectionDifferences: a sensor is missing");
    std::vector<cv::Point2f> normalised;
    source->undistortPoints(imagePoints, normalised);
    std::vector<cv::Point3f> rays;
    rays.reserve(normalised.size());
    // The undistorted points are normalised (x/z, y/z), so a third coordinate of 1 makes each one
    // a ray at unit depth.
    for (const cv::Point2f& p : normalised)
        rays.emplace_back(p.x, p.y, 1.0f);
    // The stand-in's flags: with the lens model, points in the sensor frame
    // (the rays above are sensor-frame directions).
    std::vector<cv::Point2f> projected;
    target->projectPoints(rays, projected, true, true);
    std::vector<cv::Point2f> differences(projected.size());
    for (std::size_t i = 0; i < projected.size() && i < imagePoints.size(); ++i)
        differences[i] = projected[i] - imagePoints[i];
    return differences;
}

} // namespace FactoryCalibrationHelpers
