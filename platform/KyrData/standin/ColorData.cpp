/*
 * Derives the optical-flow pyramid and single colour samples from the stored image. The pyramid is
 * a snapshot: it is rebuilt only by a call to pyramid(), so a later change of the image does not
 * reach it.
 */
#include "KyrData/ColorData.h"

#include "KyrCore/EdgeDetection.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <algorithm>
#include <cmath>

namespace KyrData {

void ColorData::pyramid(int enhancement, int levels, int window)
{
    m_pyramid.clear();
    if (m_image.empty())
        return;
    cv::Mat grey;
    if (m_image.channels() == 3)
        cv::cvtColor(m_image, grey, cv::COLOR_BGR2GRAY);
    else
        grey = m_image;
    if (enhancement != 0) {
        // For a one-channel input grey shares the stored image's pixels, so the result goes to a
        // separate image instead of overwriting them.
        cv::Mat enhanced;
        EdgeDetection::clahe(grey, enhanced);
        grey = enhanced;
    }
    const int side = std::max(window, 3);
    cv::buildOpticalFlowPyramid(grey, m_pyramid, cv::Size(side, side), std::max(levels, 0), true);
}

} // namespace KyrData

namespace KyrData {

cv::Mat ColorData::correctedColorImg(int) const { return m_image; }

cv::Vec4b ColorData::colorVal(const cv::Point2d& pixel, int scanColor) const
{
    const cv::Mat image = correctedColorImg(scanColor);
    // Far outside (or not a number): no pixel, before any rounding to an integer.
    if (image.empty() || image.type() != CV_8UC3 || !(std::abs(pixel.x) < 1e9) || !(std::abs(pixel.y) < 1e9))
        return {0, 0, 0, 0};
    // Rounding comes before the bounds test, so an x of -0.4 still reads column 0.
    const long x = std::lrint(pixel.x), y = std::lrint(pixel.y);
    if (x < 0 || y < 0 || x >= image.cols || y >= image.rows) return {0, 0, 0, 0};
    const cv::Vec3b bgr = image.at<cv::Vec3b>(static_cast<int>(y), static_cast<int>(x));
    return {bgr[2], bgr[1], bgr[0], 1};
}

} // namespace KyrData
