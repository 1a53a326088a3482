/*
 * Builds a per-pixel lookup once in the constructor, which remap then applies to any number of
 * images. The lookup runs backwards: the output camera turns each output pixel into a viewing ray,
 * and the source camera projects that ray to the position to sample.
 */
#include "src/Reconstruction/DistortionMapper.h"

#include <opencv2/imgproc.hpp>

DistortionMapper::DistortionMapper(Sensor sourceSensor, Sensor outputSensor, cv::Size size)
    : m_map(cv::Mat::zeros(size, CV_32FC2))
{
    // With a sensor missing the map keeps its zeros, so each output pixel samples source position
    // (0, 0).
    if (!sourceSensor || !outputSensor || size.area() <= 0)
        return;
    std::vector<cv::Point2f> pixels;
    pixels.reserve(static_cast<std::size_t>(size.area()));
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            pixels.emplace_back(static_cast<float>(x), static_cast<float>(y));
    std::vector<cv::Point2f> normalised;
    outputSensor->undistortPoints(pixels, normalised);
    std::vector<cv::Point3f> rays(normalised.size());
    for (std::size_t i = 0; i < normalised.size(); ++i)
        rays[i] = cv::Point3f(normalised[i].x, normalised[i].y, 1.0f);
    // The rays are in the output camera's own frame: project them in the
    // source camera's own frame, whatever the sensors' poses in the rig are.
    std::vector<cv::Point2f> projected;
    sourceSensor->projectPoints(rays, projected, true, true);
    for (int y = 0; y < size.height; ++y) {
        auto* row = m_map.ptr<cv::Vec2f>(y);
        for (int x = 0; x < size.width; ++x) {
            // The pixels were listed row by row: at width 640, pixel (3, 2) is entry 2 * 640 + 3 =
            // 1283.
            const cv::Point2f& p = projected[static_cast<std::size_t>(y * size.width + x)];
            row[x] = cv::Vec2f(p.x, p.y);
        }
    }
}

int DistortionMapper::remap(const cv::Mat& source, cv::Mat& output) const
{
    cv::remap(source, output, m_map, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    return 0;
}
