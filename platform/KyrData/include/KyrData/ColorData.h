// The colour image of one frame.
#pragma once

#include "VekBase/SmartPtr.h"

#include <opencv2/core/mat.hpp>

#include <vector>

namespace KyrData {

class ColorData : public Vek_1_1::RefCounted {
public:
    ColorData() = default;

    cv::Mat& colorImg() noexcept { return m_image; }
    const cv::Mat& colorImg() const noexcept { return m_image; }
    bool empty() const noexcept { return m_image.empty(); }
    // Drops the image and its pyramid.
    void reset()
    {
        m_image.release();
        m_pyramid.clear();
    }

    // The colour image corrected for a scan-colour mode: 8-bit, three
    // channels, blue-green-red. This library applies no correction: every
    // mode gives the image itself (shared, not copied).
    cv::Mat correctedColorImg(int scanColor) const;
    // The colour at a pixel (x right, y down, rounded to the nearest pixel) in
    // scan-record order: red, green, blue and 1 (a colour). Outside the image,
    // or without one, (0, 0, 0, 0): no colour.
    cv::Vec4b colorVal(const cv::Point2d& pixel, int scanColor) const;

    // Builds the colour pyramid: the grey colour image (contrast-enhanced
    // when `enhancement` is not 0) and its levels 1 to `levels` (at least
    // level 0), as cv::buildOpticalFlowPyramid makes them with derivatives:
    // entry 2k the 8-bit image of level k (entry 0 the full image), entry
    // 2k + 1 its two-channel 16-bit Scharr derivatives; each image bordered
    // for an optical-flow window of `window` pixels (at least 3). Usable as a
    // pre-built pyramid by cv::calcOpticalFlowPyrLK; empty without an image.
    void pyramid(int enhancement, int levels, int window);
    const std::vector<cv::Mat>& pyramid() const noexcept { return m_pyramid; }

private:
    cv::Mat m_image;
    std::vector<cv::Mat> m_pyramid;
};

} // namespace KyrData
