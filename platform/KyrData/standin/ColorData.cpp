#include "KyrData/ColorData.h"

#include "KyrCore/EdgeDetection.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <algorithm>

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
        cv::Mat enhanced;
        EdgeDetection::clahe(grey, enhanced);
        grey = enhanced;
    }
    const int side = std::max(window, 3);
    cv::buildOpticalFlowPyramid(grey, m_pyramid, cv::Size(side, side), std::max(levels, 1) - 1, false);
}

} // namespace KyrData
