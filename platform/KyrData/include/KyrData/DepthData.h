// The depth image of one frame with the sensor model of the camera it is
// expressed in. The options and the sensor are held as counted references;
// their classes belong to other libraries.
#pragma once

#include "VekBase/SmartPtr.h"

#include <opencv2/core/mat.hpp>

namespace KyrData {

class DepthData : public Vek_1_1::RefCounted {
public:
    explicit DepthData(Vek_1_1::SmartPtr<const Vek_1_1::RefCounted> options) : m_options(std::move(options)) {}

    cv::Mat& depthImg() noexcept { return m_depth; }
    const cv::Mat& depthImg() const noexcept { return m_depth; }
    bool empty() const noexcept { return m_depth.empty(); }

    // The camera sensor of the depth image (null until given).
    template <class Sensor>
    void camera(const Vek_1_1::SmartPtr<const Sensor>& sensor)
    {
        m_camera = sensor;
    }
    template <class Sensor>
    Vek_1_1::SmartPtr<const Sensor> camera() const
    {
        return Vek_1_1::SmartPtr<const Sensor>(dynamic_cast<const Sensor*>(m_camera.get()));
    }

    const Vek_1_1::SmartPtr<const Vek_1_1::RefCounted>& options() const noexcept { return m_options; }

    // The sparse 3-D points of the frame, one row per point.
    void sparse(const cv::Mat& points) { m_sparse = points; }
    const cv::Mat& sparse() const noexcept { return m_sparse; }

    // Drops the depth image and the sparse points; the options and the sensor stay.
    void reset()
    {
        m_depth.release();
        m_sparse.release();
    }

private:
    Vek_1_1::SmartPtr<const Vek_1_1::RefCounted> m_options;
    Vek_1_1::SmartPtr<const Vek_1_1::RefCounted> m_camera;
    cv::Mat m_depth;
    cv::Mat m_sparse;
};

} // namespace KyrData
