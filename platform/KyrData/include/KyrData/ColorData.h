// The colour image of one frame.
#pragma once

#include "VekBase/SmartPtr.h"

#include <opencv2/core/mat.hpp>

namespace KyrData {

class ColorData : public Vek_1_1::RefCounted {
public:
    ColorData() = default;

    cv::Mat& colorImg() noexcept { return m_image; }
    const cv::Mat& colorImg() const noexcept { return m_image; }
    bool empty() const noexcept { return m_image.empty(); }
    // Drops the image.
    void reset() { m_image.release(); }

private:
    cv::Mat m_image;
};

} // namespace KyrData
