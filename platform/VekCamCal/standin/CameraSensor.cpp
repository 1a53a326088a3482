/*
 * Implements a pinhole camera with up to five distortion coefficients and a pose that takes world
 * points into the sensor frame as x = R X + t. Projection applies the pose itself and leaves lens
 * and camera matrix to OpenCV, while the way back from pixel to normalised point is solved by
 * iteration. Viewing rays build on that inversion and on the transposed rotation, so the base
 * class needs only undistortPoints from the concrete sensor. Inputs are converted to double on
 * entry, and matrices of the wrong shape throw std::invalid_argument.
 */
#include "VekCamCal/CameraSensor.h"

#include <cmath>
#include <stdexcept>

#include <opencv2/calib3d.hpp>

namespace Tamv6m2p4i30t0 {

namespace {

// Takes a rotation vector in row or column form, or a 3x3 matrix. A matrix is used as given,
// without a test for orthonormality, yet center() and rays() rely on its transpose being its
// inverse.
cv::Matx33d toRotation(const cv::Mat& R)
{
    cv::Mat r;
    R.convertTo(r, CV_64F);
    if (r.total() == 3) {
        cv::Mat m;
        cv::Rodrigues(r.reshape(1, 3), m);
        return cv::Matx33d(m);
    }
    if (r.rows == 3 && r.cols == 3)
        return cv::Matx33d(r);
    throw std::invalid_argument("rotation must be 3x3 or a rotation vector");
}

cv::Vec3d toVec3(const cv::Mat& t)
{
    if (t.total() != 3)
        throw std::invalid_argument("translation must have 3 elements");
    cv::Mat v;
    // convertTo comes first because it yields continuous doubles, which both the reshape and
    // at<double> need.
    t.convertTo(v, CV_64F);
    v = v.reshape(1, 3);
    return {v.at<double>(0), v.at<double>(1), v.at<double>(2)};
}

template <class P2, class P3>
void rays(const CameraSensor& sensor, const std::vector<P2>& in, std::vector<P3>& out, bool inWorldFrame,
          const std::vector<P3>& depths)
{
    std::vector<P2> normalised;
    // Undistorted points lie on the plane z = 1 of the sensor frame, so appending 1 gives the
    // viewing direction.
    sensor.undistortPoints(in, normalised, depths);
    const cv::Matx33d Rt = sensor.rotation().t();
    out.resize(normalised.size());
    for (std::size_t i = 0; i < normalised.size(); ++i) {
        cv::Vec3d d(normalised[i].x, normalised[i].y, 1.0);
        if (inWorldFrame)
            d = Rt * d;
        d = cv::normalize(d);
        out[i] = P3(d[0], d[1], d[2]);
    }
}

} // namespace

void CameraSensor::getExtrinsicParameters(cv::Mat& R, cv::Mat& t) const
{
    // The true asks for a deep copy, so a caller writing into R or t does not alter the sensor.
    R = cv::Mat(m_R, true);
    t = cv::Mat(m_t, true);
}

void CameraSensor::setExtrinsicParameters(const cv::Mat& R, const cv::Mat& t)
{
    m_R = toRotation(R);
    m_t = toVec3(t);
}

// The centre is the point that maps to zero, 0 = R C + t. With no rotation and t = (0, 0, 5) it is
// (0, 0, -5).
cv::Vec3d CameraSensor::center() const { return -(m_R.t() * m_t); }

void CameraSensor::rayReconstruction(const std::vector<cv::Point2f>& in, std::vector<cv::Point3f>& directions,
                                     bool inWorldFrame, const std::vector<cv::Point3f>& depths) const
{
    rays(*this, in, directions, inWorldFrame, depths);
}

void CameraSensor::rayReconstruction(const std::vector<cv::Point2d>& in, std::vector<cv::Point3d>& directions,
                                     bool inWorldFrame, const std::vector<cv::Point3d>& depths) const
{
    rays(*this, in, directions, inWorldFrame, depths);
}

CameraSensorSimpleCV::CameraSensorSimpleCV(cv::InputArray K, cv::InputArray D, cv::InputArray R, cv::InputArray t,
                                           cv::Size imageSize)
    : m_D(0, 0, 0, 0, 0)
{
    cv::Mat k;
    K.getMat().convertTo(k, CV_64F);
    if (k.rows != 3 || k.cols != 3)
        throw std::invalid_argument("camera matrix must be 3x3");
    m_K = cv::Matx33d(k);
    if (!D.empty()) {
        cv::Mat d;
        D.getMat().convertTo(d, CV_64F);
        if (d.total() > 5)
            throw std::invalid_argument("at most 5 distortion coefficients");
        // Coefficients come in OpenCV's order k1, k2, p1, p2, k3. Four values leave k3 at zero.
        for (std::size_t i = 0; i < d.total(); ++i)
            m_D[static_cast<int>(i)] = d.ptr<double>()[i];
    }
    // The pose comes as a pair: giving only one of R and t throws, since the empty one fails its
    // shape check.
    if (!R.empty() || !t.empty())
        setExtrinsicParameters(R.getMat(), t.getMat());
    setImageSize(imageSize);
}

std::shared_ptr<CameraSensor> CameraSensorSimpleCV::duplicate() const
{
    return std::make_shared<CameraSensorSimpleCV>(*this);
}

bool CameraSensorSimpleCV::getBestFitCVModel(cv::Mat& K, cv::Mat& D) const
{
    K = cv::Mat(m_K, true);
    D = cv::Mat(m_D, true);
    return true;
}

// Finds the (x, y) whose distorted image is the given pixel. With k1 = 0.1 alone and a distorted
// point (0.5125, 0) the answer is (0.5, 0), because 0.5 * (1 + 0.1 * 0.25) = 0.5125. If an
// iteration has to stop early, the last estimate is returned without an error.
cv::Point2d CameraSensorSimpleCV::undistortOne(cv::Point2d pixel) const
{
    // A few steps of the usual fixed-point inversion bring the point into the
    // region where Newton steps on the distortion model converge; these then
    // reach micro-pixel agreement.
    const double fx = m_K(0, 0), fy = m_K(1, 1), cx = m_K(0, 2), cy = m_K(1, 2), s = m_K(0, 1);
    const double k1 = m_D[0], k2 = m_D[1], p1 = m_D[2], p2 = m_D[3], k3 = m_D[4];
    // y is solved first because the skew term of x depends on it.
    const double yd = (pixel.y - cy) / fy;
    const double xd = (pixel.x - cx - s * yd) / fx;
    double x = xd, y = yd;
    for (int it = 0; it < 4; ++it) {
        const double r2 = x * x + y * y;
        const double radial = 1 + r2 * (k1 + r2 * (k2 + r2 * k3));
        // Written as a negation so that a value that is not a number also ends the loop, before
        // the division below.
        if (!(std::abs(radial) > 1e-12))
            break;
        const double dx = 2 * p1 * x * y + p2 * (r2 + 2 * x * x);
        const double dy = p1 * (r2 + 2 * y * y) + 2 * p2 * x * y;
        x = (xd - dx) / radial;
        y = (yd - dy) / radial;
    }
    for (int it = 0; it < 8; ++it) {
        const double r2 = x * x + y * y;
        const double radial = 1 + r2 * (k1 + r2 * (k2 + r2 * k3));
        const double dRadial = k1 + r2 * (2 * k2 + 3 * r2 * k3); // d radial / d r2
        const double ex = x * radial + 2 * p1 * x * y + p2 * (r2 + 2 * x * x) - xd;
        const double ey = y * radial + p1 * (r2 + 2 * y * y) + 2 * p2 * x * y - yd;
        // a, b and d form the symmetric matrix [a b; b d] of derivatives of the distortion. The
        // step below is its inverse times the error (ex, ey).
        const double a = radial + 2 * x * x * dRadial + 2 * p1 * y + 6 * p2 * x;
        const double b = 2 * x * y * dRadial + 2 * p1 * x + 2 * p2 * y;
        const double d = radial + 2 * y * y * dRadial + 6 * p1 * y + 2 * p2 * x;
        const double det = a * d - b * b;
        if (!(std::abs(det) > 1e-12))
            break;
        const double dx = (d * ex - b * ey) / det;
        const double dy = (a * ey - b * ex) / det;
        x -= dx;
        y -= dy;
        if (std::abs(dx) + std::abs(dy) < 1e-15)
            break;
    }
    return {x, y};
}

// The depths are ignored, as every point along a ray has the same normalised coordinates in this
// model. in and out may be the same vector, since each element is read before it is overwritten.
void CameraSensorSimpleCV::undistortPoints(const std::vector<cv::Point2d>& in, std::vector<cv::Point2d>& out,
                                           const std::vector<cv::Point3d>&) const
{
    if (in.empty()) {
        out.clear();
        return;
    }
    out.resize(in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
        out[i] = undistortOne(in[i]);
}

void CameraSensorSimpleCV::undistortPoints(const std::vector<cv::Point2f>& in, std::vector<cv::Point2f>& out,
                                           const std::vector<cv::Point3f>&) const
{
    // The float version works in double throughout and rounds only the result, so the iteration
    // keeps its accuracy.
    std::vector<cv::Point2d> pixels(in.begin(), in.end()), normalised;
    undistortPoints(pixels, normalised);
    out.resize(in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
        out[i] = cv::Point2f(static_cast<float>(normalised[i].x), static_cast<float>(normalised[i].y));
}

namespace {

template <class P3, class P2>
void project(const std::vector<P3>& points, std::vector<P2>& out, const cv::Matx33d& K, const cv::Vec<double, 5>& D,
             const cv::Matx33d& R, const cv::Vec3d& t, bool withDistortion, bool pointsInSensorFrame)
{
    if (points.empty()) {
        out.clear();
        return;
    }
    // The pose is applied here rather than as a rotation vector: OpenCV's
    // conversion of a matrix turned by less than about 1e-5 rad gives the
    // zero vector, which would drop such a rotation.
    std::vector<cv::Point3d> inSensor;
    inSensor.reserve(points.size());
    for (const P3& p : points) {
        const cv::Vec3d x(p.x, p.y, p.z);
        // Points already in the sensor frame skip the pose. OpenCV is then given zero rotation and
        // translation, so the pose is not applied twice.
        inSensor.emplace_back(pointsInSensorFrame ? x : cv::Vec3d(R * x + t));
    }
    const cv::Vec3d zero(0, 0, 0);
    std::vector<cv::Point2d> projected;
    if (withDistortion)
        cv::projectPoints(inSensor, zero, zero, K, D, projected);
    else
        cv::projectPoints(inSensor, zero, zero, K, cv::noArray(), projected);
    std::vector<P2> result(projected.begin(), projected.end());
    out.swap(result);
}

} // namespace

void CameraSensorSimpleCV::projectPoints(const std::vector<cv::Point3f>& points, std::vector<cv::Point2f>& out,
                                         bool withDistortion, bool pointsInSensorFrame) const
{
    project(points, out, m_K, m_D, rotation(), translation(), withDistortion, pointsInSensorFrame);
}

void CameraSensorSimpleCV::projectPoints(const std::vector<cv::Point3d>& points, std::vector<cv::Point2d>& out,
                                         bool withDistortion, bool pointsInSensorFrame) const
{
    project(points, out, m_K, m_D, rotation(), translation(), withDistortion, pointsInSensorFrame);
}

} // namespace Tamv6m2p4i30t0
