// Warps images from the geometry of one camera model into that of another,
// for example overlays drawn with an ideal pinhole camera into the geometry of
// the real, distorted camera image.
#pragma once

#include <memory>

#include <opencv2/core.hpp>

#include "VekBase/SmartPtr.h"
#include "VekCamCal/CameraSensor.h"

class DistortionMapper : public Vek_1_1::RefCounted {
public:
    using Sensor = std::shared_ptr<const Tamv6m2p4i30t0::CameraSensor>;

    // size: width x height of the output in pixels.
    DistortionMapper(Sensor sourceSensor, Sensor outputSensor, cv::Size size);

    // output(x, y) = source sampled bilinearly at map(x, y); positions outside the
    // source give 0. The output has the map's size and the source's pixel type.
    int remap(const cv::Mat& source, cv::Mat& output) const;

    // Per output pixel the source position to sample (CV_32FC2).
    const cv::Mat& map() const { return m_map; }

private:
    cv::Mat m_map;
};
