/*
 * Models a lens whose first radial distortion coefficient changes with the depth of the observed
 * point, on top of the constant model of the base class. For a point with a usable depth, a
 * temporary constant model is built with the coefficient for that depth and does the actual
 * projection or undistortion. With a zero depth coefficient, or without matching depths, the calls
 * go straight to the base class. The parameters can also be flattened to a vector and read back,
 * in one fixed order shared by both directions.
 */
#include "VekCamCal/CameraSensorDepthDependent.h"

#include <cmath>

namespace Tamv6m2p4i30t0 {

namespace {

// Rejects zero, negative, infinite and NaN distances, since k1At divides by the stored one.
bool validDistance(double d) { return std::isfinite(d) && d > 0.0; }

template <class P2, class P3>
void toDouble(const std::vector<P2>& in, const std::vector<P3>& depths, std::vector<cv::Point2d>& pixels,
              std::vector<cv::Point3d>& points)
{
    pixels.assign(in.begin(), in.end());
    points.assign(depths.begin(), depths.end());
}

} // namespace

CameraSensorDepthDependent::CameraSensorDepthDependent(cv::InputArray K, cv::InputArray D, cv::InputArray R,
                                                       cv::InputArray t, cv::Size imageSize)
    : CameraSensorSimpleCV(K, D, R, t, imageSize)
{
}

std::shared_ptr<CameraSensor> CameraSensorDepthDependent::duplicate() const
{
    return std::make_shared<CameraSensorDepthDependent>(*this);
}

CameraSensorDepthDependent::BasicRepresentationType CameraSensorDepthDependent::getBasicRepresentation() const
{
    return {cameraMatrix(), distortion(), m_distance, m_depthK1, imageSize()};
}

bool CameraSensorDepthDependent::basicToParams(const BasicRepresentationType& b, std::vector<double>& params)
{
    params.clear();
    // The vector was cleared first, so a refused distance leaves it empty rather than holding old
    // values.
    if (!validDistance(b.distance))
        return false;
    // initFromParamsVector reads these by position: focal lengths at 0 and 1, principal point at 2
    // and 3, skew at 4, distortion at 5 to 9, distance at 10, depth coefficient at 11, image size
    // at 12 and 13. Change both together.
    params = {b.K(0, 0), b.K(1, 1), b.K(0, 2), b.K(1, 2), b.K(0, 1), b.D[0], b.D[1], b.D[2], b.D[3], b.D[4],
              b.distance, b.depthK1, static_cast<double>(b.imageSize.width), static_cast<double>(b.imageSize.height)};
    return true;
}

int CameraSensorDepthDependent::initFromParamsVector(const std::vector<double>& p)
{
    // The length is tested before p[10] is read. A refusal returns -1 with the object untouched.
    if (p.size() != kParams || !validDistance(p[10]))
        return -1;
    const cv::Matx33d K(p[0], p[4], p[2], 0, p[1], p[3], 0, 0, 1);
    const cv::Vec<double, 5> D(p[5], p[6], p[7], p[8], p[9]);
    // Extrinsics and the two fix flags are not part of the vector, so they are saved here before
    // the base part is replaced below and would lose them.
    cv::Mat R, t;
    getExtrinsicParameters(R, t);
    const bool sameFocal = sameFocalLengthFixed(), k3 = k3Fixed();
    static_cast<CameraSensorSimpleCV&>(*this) =
        CameraSensorSimpleCV(K, D, R, t, cv::Size(static_cast<int>(p[12]), static_cast<int>(p[13])));
    fixSameFocalLength(sameFocal);
    fixK3(k3);
    m_distance = p[10];
    m_depthK1 = p[11];
    return 0;
}

double CameraSensorDepthDependent::k1At(double z) const
{
    const double k1 = distortion()[0];
    // The negated test also catches NaN. Points at or behind the sensor plane get the constant
    // coefficient.
    if (!(z > 0.0) || m_depthK1 == 0.0)
        return k1;
    // Linear in inverse depth and equal to the base coefficient at m_distance. With k1 = -0.1,
    // m_depthK1 = 2 and m_distance = 1000, a depth of 500 gives -0.1 + 2 * (0.002 - 0.001) =
    // -0.098.
    return k1 + m_depthK1 * (1.0 / z - 1.0 / m_distance);
}

CameraSensorSimpleCV CameraSensorDepthDependent::modelAt(double z) const
{
    cv::Vec<double, 5> D = distortion();
    D[0] = k1At(z);
    // Built without extrinsics, so callers must bring their points into the sensor frame first.
    return CameraSensorSimpleCV(cameraMatrix(), D);
}

void CameraSensorDepthDependent::undistortPoints(const std::vector<cv::Point2d>& in, std::vector<cv::Point2d>& out,
                                                 const std::vector<cv::Point3d>& depths) const
{
    // Depths must pair one to one with the pixels; an empty or unequal list means the constant
    // model.
    if (m_depthK1 == 0.0 || depths.size() != in.size()) {
        CameraSensorSimpleCV::undistortPoints(in, out);
        return;
    }
    out.resize(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        // The depth points are given in the world frame. Rotation mixes the axes, so the whole
        // point is transformed although only its z is used.
        const cv::Vec3d X = rotation() * cv::Vec3d(depths[i].x, depths[i].y, depths[i].z) + translation();
        std::vector<cv::Point2d> one;
        modelAt(X[2]).undistortPoints(std::vector<cv::Point2d>{in[i]}, one);
        out[i] = one.front();
    }
}

void CameraSensorDepthDependent::undistortPoints(const std::vector<cv::Point2f>& in, std::vector<cv::Point2f>& out,
                                                 const std::vector<cv::Point3f>& depths) const
{
    std::vector<cv::Point2d> pixels, normalised;
    std::vector<cv::Point3d> points;
    toDouble(in, depths, pixels, points);
    undistortPoints(pixels, normalised, points);
    out.resize(normalised.size());
    for (std::size_t i = 0; i < normalised.size(); ++i)
        out[i] = cv::Point2f(static_cast<float>(normalised[i].x), static_cast<float>(normalised[i].y));
}

void CameraSensorDepthDependent::projectPoints(const std::vector<cv::Point3d>& points, std::vector<cv::Point2d>& out,
                                               bool withDistortion, bool pointsInSensorFrame) const
{
    if (m_depthK1 == 0.0 || !withDistortion) {
        CameraSensorSimpleCV::projectPoints(points, out, withDistortion, pointsInSensorFrame);
        return;
    }
    out.resize(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        const cv::Vec3d p(points[i].x, points[i].y, points[i].z);
        const cv::Vec3d X = pointsInSensorFrame ? p : cv::Vec3d(rotation() * p + translation());
        std::vector<cv::Point2d> one;
        // The point is already in the sensor frame, hence the last flag; applying the extrinsics
        // again would move it twice.
        modelAt(X[2]).projectPoints(std::vector<cv::Point3d>{cv::Point3d(X[0], X[1], X[2])}, one, true, true);
        out[i] = one.front();
    }
}

void CameraSensorDepthDependent::projectPoints(const std::vector<cv::Point3f>& points, std::vector<cv::Point2f>& out,
                                               bool withDistortion, bool pointsInSensorFrame) const
{
    std::vector<cv::Point3d> p(points.begin(), points.end());
    std::vector<cv::Point2d> pixels;
    projectPoints(p, pixels, withDistortion, pointsInSensorFrame);
    out.resize(pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i)
        out[i] = cv::Point2f(static_cast<float>(pixels[i].x), static_cast<float>(pixels[i].y));
}

} // namespace Tamv6m2p4i30t0
