/*
 * Builds poses that take a point X to R X + t from a viewing direction or a wanted colour camera
 * pose, and rotations from an axis and angle.
 */
#include "sim/calibration/PoseTools.h"

#include <cmath>
#include <stdexcept>

#include <opencv2/calib3d.hpp>

namespace sim {

Pose lookAt(const cv::Vec3d& eye, const cv::Vec3d& target, const cv::Vec3d& down)
{
    const cv::Vec3d z = cv::normalize(target - eye);
    cv::Vec3d x = down.cross(z);
    // The cross product's length falls to 0 as the view nears `down`; x would then have no
    // direction.
    if (cv::norm(x) < 1e-9)
        throw std::invalid_argument("a view along its own down direction");
    x = cv::normalize(x);
    const cv::Vec3d y = z.cross(x);
    Pose p;
    p.R = cv::Matx33d(x[0], x[1], x[2], y[0], y[1], y[2], z[0], z[1], z[2]);
    // Puts the eye at the viewer's origin: R eye + t = 0.
    p.t = -(p.R * eye);
    return p;
}

cv::Matx33d axisAngle(const cv::Vec3d& axis, double angle)
{
    const double n = cv::norm(axis);
    // Negated so that a NaN length is refused too.
    if (!(n > 0))
        throw std::invalid_argument("a rotation axis of length 0");
    cv::Matx33d R;
    cv::Rodrigues(axis * (angle / n), R);
    return R;
}

Pose rigForColourView(const RigTruth& truth, const Pose& worldToColour)
{
    const Pose rigToColour{truth.rig.color->rotation(), truth.rig.color->translation()};
    return compose(rigToColour.inverse(), worldToColour);
}

} // namespace sim
