// Synthetic laser-dot frames for the creator tests: dot rows (colour pixel,
// point in frame coordinates) of a pinhole colour camera at the frame origin
// on a surface given per viewing ray, and a colour image to go with them.
#pragma once

#include "VekCamCal/CameraSensor.h"

#include <opencv2/core.hpp>

#include <functional>
#include <memory>
#include <random>

namespace creator_test {

// Depth (z) of the surface along the ray (x, y, 1) of frame coordinates; 0: none.
using Surface = std::function<double(const cv::Vec3d& ray)>;

inline std::shared_ptr<const Tamv6m2p4i30t0::CameraSensorSimpleCV> pinhole(int width, int height, double focal)
{
    const cv::Matx33d K(focal, 0, width / 2.0, 0, focal, height / 2.0, 0, 0, 1);
    return std::make_shared<const Tamv6m2p4i30t0::CameraSensorSimpleCV>(cv::Mat(K), cv::noArray(), cv::noArray(),
                                                                        cv::noArray(), cv::Size(width, height));
}

// One dot per `spacing` pixels (jittered) of a width x height image seen with `focal`.
inline cv::Mat surfaceDots(const Surface& surface, int width, int height, double focal, double spacing,
                           unsigned seed = 5)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> jitter(-0.3 * spacing, 0.3 * spacing);
    cv::Mat rows(0, 9, CV_32F);
    for (double v = spacing / 2; v < height; v += spacing)
        for (double u = spacing / 2; u < width; u += spacing) {
            const double x = std::clamp(u + jitter(rng), 0.0, width - 1.0), y = std::clamp(v + jitter(rng), 0.0, height - 1.0);
            const cv::Vec3d ray((x - width / 2.0) / focal, (y - height / 2.0) / focal, 1.0);
            const double z = surface(ray);
            if (!(z > 0)) continue;
            const cv::Mat row = (cv::Mat_<float>(1, 9) << static_cast<float>(x), static_cast<float>(y),
                                 static_cast<float>(ray[0] * z), static_cast<float>(ray[1] * z), static_cast<float>(z),
                                 0, 0, 0, 0);
            rows.push_back(row);
        }
    return rows;
}

// A colour image whose pixel (x, y) is (blue, green, red) = (x % 256, y % 256, 7).
inline cv::Mat gradientImage(int width, int height)
{
    cv::Mat image(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<std::uint8_t>(x % 256), static_cast<std::uint8_t>(y % 256), 7);
    return image;
}

// The plane n . X = d (frame coordinates).
inline Surface plane(const cv::Vec3d& n, double d)
{
    return [n, d](const cv::Vec3d& ray) { return d / n.dot(ray); };
}

} // namespace creator_test
