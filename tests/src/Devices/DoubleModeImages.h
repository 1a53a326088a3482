// Small synthetic infrared frames for the double-mode tests: Gaussian laser
// dots on a jittered grid; in double mode every dot is stretched along the
// direction away from the image centre.
#pragma once

#include <opencv2/core.hpp>

#include <cmath>

inline cv::Mat drawDotFrame(bool doubleMode, cv::Size size = {1280, 1024}, unsigned seed = 7)
{
    cv::Mat1f image(size, 10.0f);
    cv::RNG rng(seed);
    const cv::Point2f centre(size.width / 2.0f, size.height / 2.0f);
    const int spacing = 11;
    const float sigma = 1.2f;
    const float stretch = doubleMode ? 3.0f : 0.0f;
    for (int y = spacing / 2; y < size.height; y += spacing) {
        for (int x = spacing / 2; x < size.width; x += spacing) {
            const cv::Point2f p(x + rng.uniform(-2.5f, 2.5f), y + rng.uniform(-2.5f, 2.5f));
            cv::Point2f dir = p - centre;
            const float len = std::hypot(dir.x, dir.y);
            dir = len > 0 ? dir * (1.0f / len) : cv::Point2f(1, 0);
            const float peak = rng.uniform(90.0f, 160.0f);
            for (int dy = -6; dy <= 6; ++dy) {
                for (int dx = -6; dx <= 6; ++dx) {
                    const int px = int(std::lround(p.x)) + dx;
                    const int py = int(std::lround(p.y)) + dy;
                    if (px < 0 || py < 0 || px >= size.width || py >= size.height) {
                        continue;
                    }
                    const cv::Point2f d(px - p.x, py - p.y);
                    const float along = d.dot(dir);
                    const float across = d.x * dir.y - d.y * dir.x;
                    const float sa = sigma + stretch;
                    image(py, px) += peak * std::exp(-0.5f * (along * along / (sa * sa) + across * across / (sigma * sigma)));
                }
            }
        }
    }
    cv::Mat1f noise(size);
    rng.fill(noise, cv::RNG::NORMAL, 0.0, 2.0);
    image += noise;
    cv::Mat out;
    image.convertTo(out, CV_8U);
    return out;
}
