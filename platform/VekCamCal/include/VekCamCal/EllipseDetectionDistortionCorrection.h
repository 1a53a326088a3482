// The perspective bias of circle centres: the centre of the ellipse that a
// circle's outline makes in the image is not the image of the circle's
// centre (the near half of the circle looks larger), and lens distortion
// bends the outline further. Given where the circles are, this gives the
// 2-D correction that takes a detected ellipse centre to the image of the
// circle's centre, and the size of an ellipse at unit depth.
//
// Frames and units: circles are given in "board" coordinates; the rotation
// and translation of the constructor take them into the camera sensor's
// world coordinates (X_world = R * X_board + t), where the sensor's own
// extrinsics and lens model project them. Lengths in the board's unit
// (metres for ring markers), image positions in the sensor's pixels.
// Immutable once built; the sensor is shared, not copied.
#pragma once

#include "VekCamCal/CameraSensor.h"

#include <memory>
#include <vector>

#include <opencv2/core.hpp>

namespace Tamv6m2p4i30t0 {

class EllipseDetectionDistortionCorrection {
public:
    struct Circle {
        cv::Vec3d centre{0, 0, 0};
        cv::Vec3d normal{0, 0, 1};
        float radius = 0.f;
    };

    // rvec: a rotation vector (3 elements) or 3x3 matrix; tvec: 3 elements;
    // either may be empty for none. Throws std::invalid_argument for a null
    // camera or a rotation or translation of another shape.
    EllipseDetectionDistortionCorrection(const cv::Mat& rvec, const cv::Mat& tvec,
                                         std::shared_ptr<const CameraSensor> camera);

    // Per ellipse (image pixels) its major axis in normalised image
    // coordinates: the diameter of the circle it shows divided by the
    // circle's depth. 0 for an empty ellipse.
    std::vector<double> getNormedRealWorldDiameters(const std::vector<cv::RotatedRect>& ellipses) const;

    // Per circle, in the same order, the pixel offset from the centre of the
    // circle's image ellipse to the image of its centre: add it to a detected
    // ellipse centre. (0, 0) for a circle without radius or normal, or one
    // that is not wholly in front of the camera. `ellipses` and `centres`,
    // when given, receive the circles' image ellipses and centre images.
    std::vector<cv::Vec2d> getCorrections(const std::vector<Circle>& circles,
                                          std::vector<cv::RotatedRect>* ellipses = nullptr,
                                          std::vector<cv::Point2d>* centres = nullptr) const;

private:
    cv::Matx33d m_R = cv::Matx33d::eye();
    cv::Vec3d m_t{0, 0, 0};
    std::shared_ptr<const CameraSensor> m_camera;
};

} // namespace Tamv6m2p4i30t0
