/*
 * Converts the sensor pose to and from a 4x4 matrix and triangulates point pairs seen by two
 * sensors. Each image point becomes a unit ray in the common world frame, and the result is the
 * midpoint of the shortest segment between the two rays' lines.
 */
#include "VekCamCal/CameraSensor.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace Tamv6m2p4i30t0 {

Vek_1_1::Mat4d<double> CameraSensor::getTrafo() const
{
    Vek_1_1::Mat4d<double> m = Vek_1_1::Mat4d<double>::identity();
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) m(r, c) = m_R(r, c);
        m(r, 3) = m_t[r];
    }
    return m;
}

void CameraSensor::fromTrafo(const Vek_1_1::Mat4d<double>& trafo)
{
    // The bottom row is ignored. The 3x3 part must already be a rotation, because worldRays uses
    // its transpose as the inverse.
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) m_R(r, c) = trafo(r, c);
        m_t[r] = trafo(r, 3);
    }
}

namespace {

std::vector<cv::Point3d> worldRays(const CameraSensor& sensor, const std::vector<cv::Point2f>& pixels, bool undistorted)
{
    std::vector<cv::Point2d> in(pixels.begin(), pixels.end()), normalised;
    // With undistorted set, the input already holds normalised coordinates, not pixels.
    if (undistorted) normalised = in;
    else sensor.undistortPoints(in, normalised);
    std::vector<cv::Point3d> rays(normalised.size());
    const cv::Matx33d Rt = sensor.rotation().t();
    for (std::size_t i = 0; i < normalised.size(); ++i) {
        const cv::Vec3d d = Rt * cv::Vec3d(normalised[i].x, normalised[i].y, 1.0);
        rays[i] = cv::Point3d(d / cv::norm(d));
    }
    return rays;
}

} // namespace

int CameraSensor::stereoIntersect(const CameraSensor& other, const std::vector<cv::Point2f>& pixels0,
                                  const std::vector<cv::Point2f>& pixels1, std::vector<cv::Point3f>& out,
                                  std::vector<double>* gaps, bool undistorted) const
{
    if (pixels0.size() != pixels1.size())
        throw std::invalid_argument("stereoIntersect needs as many points in both sensors");
    const std::vector<cv::Point3d> d0 = worldRays(*this, pixels0, undistorted);
    const std::vector<cv::Point3d> d1 = worldRays(other, pixels1, undistorted);
    const cv::Vec3d c0 = center(), c1 = other.center();
    out.assign(pixels0.size(), cv::Point3f());
    if (gaps) gaps->assign(pixels0.size(), std::numeric_limits<double>::quiet_NaN());
    int finite = 0;
    for (std::size_t i = 0; i < pixels0.size(); ++i) {
        const cv::Vec3d a(d0[i]), b(d1[i]), w = c1 - c0;
        const double ab = a.dot(b), det = 1.0 - ab * ab; // both unit vectors
        // det is the squared sine of the angle between the rays. For parallel rays, or NaN input,
        // the point becomes NaN, its gap stays NaN and it is not counted.
        if (!(std::abs(det) > 1e-15)) {
            const float nan = std::numeric_limits<float>::quiet_NaN();
            out[i] = cv::Point3f(nan, nan, nan);
            continue;
        }
        // Parameters of the closest points. With w = (1,0,0), a = (0,0,1), b = (-0.6,0,0.8): ab =
        // 0.8, det = 0.36, s = 0.48 / 0.36 = 1.333, t = 0.6 / 0.36 = 1.667, and both points are
        // (0,0,1.333).
        const double s = (w.dot(a) - ab * w.dot(b)) / det;
        const double t = (ab * w.dot(a) - w.dot(b)) / det;
        const cv::Vec3d p0 = c0 + s * a, p1 = c1 + t * b;
        out[i] = cv::Point3f(cv::Vec3f((p0 + p1) * 0.5));
        if (gaps) (*gaps)[i] = cv::norm(p0 - p1);
        ++finite;
    }
    return finite;
}

} // namespace Tamv6m2p4i30t0
