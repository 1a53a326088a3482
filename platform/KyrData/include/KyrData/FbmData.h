// The per-frame feature container the capture device fills: key points and a
// descriptor matrix with one row per key point.
#pragma once

#include "VekBase/SmartPtr.h"

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include <vector>

namespace KyrData {

class FbmData : public Vek_1_1::RefCounted {
public:
    FbmData() = default;

    std::vector<cv::KeyPoint>& keys() noexcept { return m_keys; }
    const std::vector<cv::KeyPoint>& keys() const noexcept { return m_keys; }
    cv::Mat& descriptors() noexcept { return m_descriptors; }
    const cv::Mat& descriptors() const noexcept { return m_descriptors; }
    bool empty() const noexcept { return m_keys.empty() && m_descriptors.empty(); }

    // Drops the key points and the descriptors.
    void reset()
    {
        m_keys.clear();
        m_keys.shrink_to_fit();
        m_descriptors.release();
    }

private:
    std::vector<cv::KeyPoint> m_keys;
    cv::Mat m_descriptors;
};

} // namespace KyrData
