// The printed board of the projector pattern calibration as the colour
// camera sees it: the board description (the board file of the camera
// calibration, ExtendedBoardDetector.h) and, per frame, its coded markers,
// its plane and its outline.
//
// Units and frames: metres; plane and outline in the device frame (the frame
// the colour camera's extrinsic parameters map from); the plane normal has
// unit length and points away from the device's origin, so that n . p is the
// board's distance. The outline is the rectangle around the board's markers,
// widened by half the smallest marker spacing.
//
// Threads: one thread at a time. Errors: results (load < 0, detect < 4).
#pragma once

#include <map>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "VekBase/String.h"
#include "VekCamCal/CameraSensor.h"
#include "VekCamCal/CircularMarker.h"
#include "src/Calibration/ExtendedBoardDetector.h"

namespace Kyr::Projector {

class ProjectorBoard {
public:
    using ConstCamera = std::shared_ptr<const Tamv6m2p4i30t0::CameraSensor>;

    // 0, or negative when the file cannot be read as a board.
    [[nodiscard]] int readFile(const Vek_1_1::String& path);
    // Finds the board's coded markers in the colour image and, with four or
    // more, its pose; the number of markers found (the plane is valid only
    // when 4 or more were found and the pose solved).
    int detect(const cv::Mat& colour, const ConstCamera& camera);
    const std::map<int, Tamv6m2p4i30t0::CircularMarker>& markers() const { return m_markers; }
    bool planeValid() const { return m_planeValid; }
    void plane(cv::Vec3d& point, cv::Vec3d& normal) const
    {
        point = m_point;
        normal = m_normal;
    }
    // The four corners of the outline.
    std::vector<cv::Point3f> outline() const { return m_outline; }

private:
    Vek_1_1::SmartPtr<ExtendedBoardDetector> m_detector;
    cv::Point2d m_min{0, 0}, m_max{0, 0};
    std::map<int, Tamv6m2p4i30t0::CircularMarker> m_markers;
    bool m_planeValid = false;
    cv::Vec3d m_point{0, 0, 0}, m_normal{0, 0, 1};
    std::vector<cv::Point3f> m_outline;
};

} // namespace Kyr::Projector
