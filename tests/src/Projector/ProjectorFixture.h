// Small fixtures of the projector calibration tests: a pinhole projector,
// dots laid along its beams, a run whose steps do not advance.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "src/Base/AttrAccess.h"
#include "src/Projector/VgProjector.h"

namespace projector_test {

using Kyr::Projector::VgProjector;
using Info = VgProjector::DotInfoType;

// A projector of focal length f (both axes) with its principal point at
// (0, 0), optical centre at `centre`, looking along +z.
inline VgProjector::SensorPtr pinholeProjector(double fx = 1000.0, double fy = 1000.0, cv::Vec3d centre = {0, 0, 0})
{
    const cv::Matx33d K(fx, 0, 0, 0, fy, 0, 0, 0, 1);
    const cv::Vec3d t = -centre;
    return std::make_shared<Tamv6m2p4i30t0::CameraSensorSimpleCV>(cv::Mat(K), cv::noArray(), cv::Mat::eye(3, 3, CV_64F), cv::Mat(t));
}

// The dot of the beam through projector image point (x, y) at depth z, for a
// projector of focal 1000 at `centre` looking along +z.
inline cv::Point3f dotAt(cv::Point2f image, float z, cv::Vec3d centre = {0, 0, 0})
{
    const double d = z - centre[2];
    return {static_cast<float>(centre[0] + image.x * d / 1000.0), static_cast<float>(centre[1] + image.y * d / 1000.0), z};
}

// `n` dots of that beam from depth z0 to z1.
inline std::vector<cv::Point3f> beamDots(cv::Point2f image, int n, float z0, float z1, cv::Vec3d centre = {0, 0, 0})
{
    std::vector<cv::Point3f> dots;
    for (int i = 0; i < n; ++i)
        dots.push_back(dotAt(image, z0 + (z1 - z0) * static_cast<float>(i) / static_cast<float>(std::max(n - 1, 1)), centre));
    return dots;
}

inline VgProjector::OptionsPtr optionStore() { return VgProjector::OptionsPtr(new Tamv6m2p4i30t0::AttrContainer()); }

// A factory run in step 1 that never has enough beams to move on.
inline VgProjector stepOneRun(const VgProjector::SensorPtr& sensor, VgProjector::OptionsPtr options = optionStore())
{
    setAttrValue<int>(*options, L"ProjectorCalMinBrightBeams", 1000000);
    VgProjector run(sensor, options);
    run.initCalibration();
    return run;
}

inline std::vector<Info> infos(std::size_t n, float brightness = 1.0f, int beam = -1)
{
    return std::vector<Info>(n, Info{beam, 1.0f, brightness});
}

} // namespace projector_test
