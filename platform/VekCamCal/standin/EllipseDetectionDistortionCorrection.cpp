// The image ellipse of a circle is found by projecting points of its outline
// through the sensor (extrinsics and distortion) and fitting an ellipse to
// them; the correction is the image of the centre minus that ellipse's centre.
#include "VekCamCal/EllipseDetectionDistortionCorrection.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace Tamv6m2p4i30t0 {

namespace {

// One outline point every 5 degrees.
constexpr int kOutlinePoints = 72;

cv::Matx33d rotationOf(const cv::Mat& r)
{
    // An empty matrix means no rotation. Three elements, as a row or a column, are taken as a
    // rotation vector, and a 3x3 matrix is used as it is.
    if (r.empty())
        return cv::Matx33d::eye();
    cv::Mat m;
    r.convertTo(m, CV_64F);
    if (m.total() == 3) {
        cv::Mat R;
        cv::Rodrigues(m.reshape(1, 3), R);
        return cv::Matx33d(R);
    }
    if (m.rows == 3 && m.cols == 3)
        return cv::Matx33d(m);
    throw std::invalid_argument("ellipse correction: the rotation must be a rotation vector or a 3x3 matrix");
}

cv::Vec3d translationOf(const cv::Mat& t)
{
    if (t.empty())
        return {0, 0, 0};
    if (t.total() != 3)
        throw std::invalid_argument("ellipse correction: the translation must have 3 elements");
    cv::Mat v;
    t.convertTo(v, CV_64F);
    v = v.reshape(1, 3);
    return {v.at<double>(0), v.at<double>(1), v.at<double>(2)};
}

// Two unit vectors spanning the plane normal to n.
std::pair<cv::Vec3d, cv::Vec3d> planeAxes(const cv::Vec3d& n)
{
    // The helper axis must not be nearly parallel to n, or the cross product would shrink towards
    // zero. For n = (0,0,1) the x axis is chosen, giving u = (0,1,0) and v = (-1,0,0). n must have
    // unit length, otherwise v does not.
    const cv::Vec3d helper = std::abs(n[0]) < 0.9 ? cv::Vec3d(1, 0, 0) : cv::Vec3d(0, 1, 0);
    const cv::Vec3d u = cv::normalize(n.cross(helper));
    return {u, n.cross(u)};
}

} // namespace

// The pose takes circle coordinates into the sensor's world frame; the sensor's own extrinsics are
// applied on top of it later.
EllipseDetectionDistortionCorrection::EllipseDetectionDistortionCorrection(const cv::Mat& rvec, const cv::Mat& tvec,
                                                                           std::shared_ptr<const CameraSensor> camera)
    : m_R(rotationOf(rvec)), m_t(translationOf(tvec)), m_camera(std::move(camera))
{
    if (!m_camera)
        throw std::invalid_argument("ellipse correction: no camera");
}

std::vector<double> EllipseDetectionDistortionCorrection::getNormedRealWorldDiameters(
    const std::vector<cv::RotatedRect>& ellipses) const
{
    std::vector<double> out;
    out.reserve(ellipses.size());
    for (const cv::RotatedRect& e : ellipses) {
        const bool widthMajor = e.size.width >= e.size.height;
        const double half = 0.5 * (widthMajor ? e.size.width : e.size.height);
        // A degenerate ellipse still gets an entry, so that results keep the index of their input.
        if (!(half > 0.0)) {
            out.push_back(0.0);
            continue;
        }
        // The angle of a RotatedRect belongs to its width side, so a longer height needs another
        // 90 degrees. A 10 x 20 ellipse at 30 degrees has its major axis at 120, with ends at the
        // centre plus and minus (-5, 8.66).
        const double angle = (e.angle + (widthMajor ? 0.0 : 90.0)) * std::numbers::pi / 180.0;
        const cv::Point2d along(half * std::cos(angle), half * std::sin(angle));
        const cv::Point2d c(e.center);
        std::vector<cv::Point2d> ends{c - along, c + along}, normalised;
        m_camera->undistortPoints(ends, normalised);
        // The length is measured between the undistorted ends, thus in normalised coordinates and
        // not in pixels.
        out.push_back(cv::norm(normalised[1] - normalised[0]));
    }
    return out;
}

std::vector<cv::Vec2d> EllipseDetectionDistortionCorrection::getCorrections(const std::vector<Circle>& circles,
                                                                            std::vector<cv::RotatedRect>* ellipses,
                                                                            std::vector<cv::Point2d>* centres) const
{
    // All outputs are filled up front; a circle skipped below keeps a zero correction and default
    // ellipse and centre at its own index.
    std::vector<cv::Vec2d> out(circles.size(), cv::Vec2d(0, 0));
    if (ellipses)
        ellipses->assign(circles.size(), cv::RotatedRect());
    if (centres)
        centres->assign(circles.size(), cv::Point2d());
    for (std::size_t i = 0; i < circles.size(); ++i) {
        const Circle& circle = circles[i];
        const double normalLength = cv::norm(circle.normal);
        if (!(circle.radius > 0.f) || !(normalLength > 0.0))
            continue;
        const auto [u, v] = planeAxes(circle.normal / normalLength);
        // The centre first, then the outline, all in the sensor's world frame.
        std::vector<cv::Point3d> points{cv::Point3d(m_R * circle.centre + m_t)};
        bool inFront = true;
        for (int k = 0; k < kOutlinePoints; ++k) {
            const double a = 2.0 * std::numbers::pi * k / kOutlinePoints;
            const cv::Vec3d board = circle.centre + static_cast<double>(circle.radius) * (std::cos(a) * u + std::sin(a) * v);
            const cv::Vec3d world = m_R * board + m_t;
            // A single outline point at or behind the sensor plane rules the circle out, as its
            // image would not be an ellipse. The centre needs no test of its own: it lies midway
            // between opposite outline points.
            inFront = inFront && (m_camera->rotation() * world + m_camera->translation())[2] > 0.0;
            points.emplace_back(world);
        }
        if (!inFront)
            continue;
        std::vector<cv::Point2d> image;
        m_camera->projectPoints(points, image, true, false);
        const cv::Point2d centre = image.front();
        // Fitted about the centre's image, which keeps the float fit well conditioned.
        std::vector<cv::Point2f> outline;
        outline.reserve(kOutlinePoints);
        // Starts at 1 because entry 0 is the projected centre.
        for (std::size_t k = 1; k < image.size(); ++k)
            outline.emplace_back(static_cast<float>(image[k].x - centre.x), static_cast<float>(image[k].y - centre.y));
        const cv::RotatedRect local = cv::fitEllipse(outline);
        // The fit is relative to the centre's image, so the correction is just the negated local
        // centre. A centre imaged at (640, 480) with an ellipse centred at (640.2, 480.1) gives
        // (-0.2, -0.1), to be added to a detected ellipse centre.
        out[i] = cv::Vec2d(-local.center.x, -local.center.y);
        if (ellipses)
            (*ellipses)[i] = cv::RotatedRect(cv::Point2f(static_cast<float>(local.center.x + centre.x),
                                                         static_cast<float>(local.center.y + centre.y)),
                                             local.size, local.angle);
        if (centres)
            (*centres)[i] = centre;
    }
    return out;
}

} // namespace Tamv6m2p4i30t0
