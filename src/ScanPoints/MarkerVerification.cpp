// 3-D positions of ring-marker detections: taken over from the reference
// object, or a plane through the depth points on the marker intersected with
// the viewing ray of its (perspective-corrected) centre.
#include "src/ScanPoints/DetectMarkers.h"

#include "src/Base/VgLogging.h"
#include "src/DataStructures/Marker.h"
#include "src/DataStructures/Videogrammetry.h"

#include "VekCamCal/EllipseDetectionDistortionCorrection.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <Eigen/Dense>

#include <array>
#include <cfloat>
#include <cmath>
#include <limits>
#include <optional>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::SmartPtr;

namespace {

constexpr int kMaxSparseNeighbours = 100;
constexpr double kSearchMargin = 1.05;
constexpr double kBackgroundStep = 0.1;  // metres behind the nearest point on the marker
constexpr int kMinPlanePoints = 4;
// The plane's height on the marker's ray must be known at least as well as
// the mean of three depth points (its standard error at most 1/sqrt(3) of a
// point's): a plane tilted out from a few points on one side of the marker
// lands millimetres off on the ray.
constexpr double kMaxCentreLeverage = 1.0 / 3.0;

struct PlaneFit {
    cv::Vec3d normal{0, 0, 0};
    cv::Vec3d point{0, 0, 0};
    double residual = 0.0; // root mean square distance of the points from the plane
    int count = 0;
    Eigen::Matrix3d scatter = Eigen::Matrix3d::Zero(); // sum of the points' outer products about `point`

    // The squared standard error of the plane's height at `p` (on the plane)
    // in units of one point's: 1/n + q' S^-1 q, with q the offset of p from
    // the points' mean and S their scatter, both within the plane. Infinite
    // when the points do not span the plane.
    double leverage(const cv::Vec3d& p) const
    {
        const Eigen::Vector3d n(normal[0], normal[1], normal[2]);
        const Eigen::Vector3d u = n.unitOrthogonal(), v = n.cross(u);
        Eigen::Matrix<double, 3, 2> axes;
        axes << u, v;
        const Eigen::Matrix2d S = axes.transpose() * scatter * axes;
        if (count < 1 || !(S.determinant() > 0.0))
            return std::numeric_limits<double>::infinity();
        const Eigen::Vector2d q = axes.transpose() * Eigen::Vector3d(p[0] - point[0], p[1] - point[1], p[2] - point[2]);
        return 1.0 / count + q.dot(S.ldlt().solve(q));
    }
};

// Least-squares plane: through the points' mean, normal along their least spread.
std::optional<PlaneFit> fitPlane(const std::vector<cv::Vec3d>& points)
{
    if (points.size() < 3)
        return std::nullopt;
    Eigen::Vector3d mean = Eigen::Vector3d::Zero();
    for (const cv::Vec3d& p : points)
        mean += Eigen::Vector3d(p[0], p[1], p[2]);
    mean /= static_cast<double>(points.size());
    Eigen::Matrix3d covariance = Eigen::Matrix3d::Zero();
    for (const cv::Vec3d& p : points) {
        const Eigen::Vector3d d = Eigen::Vector3d(p[0], p[1], p[2]) - mean;
        covariance += d * d.transpose();
    }
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(covariance);
    if (solver.info() != Eigen::Success)
        return std::nullopt;
    const Eigen::Vector3d n = solver.eigenvectors().col(0).normalized();
    PlaneFit fit;
    fit.normal = cv::Vec3d(n.x(), n.y(), n.z());
    fit.point = cv::Vec3d(mean.x(), mean.y(), mean.z());
    fit.residual = std::sqrt(std::max(solver.eigenvalues()(0), 0.0) / static_cast<double>(points.size()));
    fit.count = static_cast<int>(points.size());
    fit.scatter = covariance;
    return fit;
}

// The ray of a normalised colour-camera position in frame coordinates: from
// the camera's centre (the sensor's extrinsics are frame to camera).
struct Ray {
    cv::Vec3d origin{0, 0, 0};
    cv::Vec3d direction{0, 0, 1};
};

Ray rayOf(const CameraSensor& sensor, const cv::Point2d& normalised)
{
    return {sensor.center(), sensor.rotation().t() * cv::Vec3d(normalised.x, normalised.y, 1.0)};
}

// The ray's point on the plane; empty when the ray runs (nearly) parallel to it.
std::optional<cv::Vec3d> intersect(const Ray& ray, const cv::Vec3d& normal, const cv::Vec3d& planePoint)
{
    const double denominator = normal.dot(ray.direction);
    if (std::round(denominator * 1e8) == 0.0)
        return std::nullopt;
    return ray.origin + (normal.dot(planePoint - ray.origin) / denominator) * ray.direction;
}

cv::Point2d undistorted(const CameraSensor& sensor, const cv::Point2d& pixel)
{
    std::vector<cv::Point2d> out;
    sensor.undistortPoints(std::vector<cv::Point2d>{pixel}, out);
    return out.empty() ? cv::Point2d() : out.front();
}

// The region a marker covers: its ellipse grown by the extent factor.
cv::RotatedRect supportRegion(const MarkerFeature& m)
{
    return cv::RotatedRect(m.ellipse.center, m.ellipse.size * m.extentFactor, m.ellipse.angle);
}

std::vector<cv::Point2f> cornersOf(const cv::RotatedRect& region)
{
    std::array<cv::Point2f, 4> corners;
    region.points(corners.data());
    return {corners.begin(), corners.end()};
}

// Whether a sparse matrix holds usable rows: pixel x, y and a 3-D point each.
bool usableSparse(const cv::Mat& sparse)
{
    return !sparse.empty() && sparse.type() == CV_32FC1 && sparse.cols >= 5;
}

// Frame to sequence for a point of `from`'s coordinates: each object's
// transform maps its coordinates into its parent's.
Eigen::Matrix4d toTop(const Object* object)
{
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    for (const Object* o = object; o; o = o->getParent()) {
        const Vek_1_1::Mat4d<double> t = o->getTrafoOut();
        Eigen::Matrix4d e;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                e(r, c) = t(r, c);
        m = e * m;
    }
    return m;
}

} // namespace

void DetectMarkers::verifyMarkers(std::vector<MarkerFeature>& markers) const
{
    if (!m_frame || markers.empty())
        return;
    cv::Mat pixels; // kept alive as long as the index that refers to it
    std::unique_ptr<cv::flann::Index> index;
    if (!m_fastMode && usableSparse(m_sparse)) {
        pixels = m_sparse.colRange(0, 2).clone();
        index = std::make_unique<cv::flann::Index>(pixels, cv::flann::KDTreeIndexParams(1), cvflann::FLANN_DIST_EUCLIDEAN);
    }
    for (MarkerFeature& m : markers)
        verifyMarker(m, index.get());
}

bool DetectMarkers::referencePosition(MarkerFeature& marker) const
{
    if (!m_referenceObject)
        return false;
    const Vek_1_1::String name = markerDisplayName(markerUuid(marker.code));
    const SmartPtr<Point3d> point = Videogrammetry::getFolder<Point3d>(m_referenceObject, name, false);
    if (!point || !point->getParent())
        return false;
    const Vek_1_1::Vec3d<double> p = point->position();
    const Eigen::Matrix4d parentToSequence = toTop(m_sequence.get()).inverse() * toTop(point->getParent());
    const Eigen::Vector4d P = parentToSequence * Eigen::Vector4d(p.x, p.y, p.z, 1.0);
    marker.position3D = cv::Vec3d(P.x(), P.y(), P.z());
    marker.known = true;
    return true;
}

std::vector<cv::Vec3d> DetectMarkers::depthPoints(const MarkerFeature& marker, cv::flann::Index* index) const
{
    const cv::RotatedRect region = supportRegion(marker);
    const std::vector<cv::Point2f> corners = cornersOf(region);
    std::vector<cv::Vec3d> points;
    if (!index) {
        const KyrData::DepthData& depth = *m_frame->depthData();
        const cv::Rect2f box = region.boundingRect2f();
        for (int y = static_cast<int>(std::floor(box.y)); y <= static_cast<int>(std::ceil(box.y + box.height)); ++y)
            for (int x = static_cast<int>(std::floor(box.x)); x <= static_cast<int>(std::ceil(box.x + box.width)); ++x) {
                if (cv::pointPolygonTest(corners, cv::Point2f(static_cast<float>(x), static_cast<float>(y)), false) < 0)
                    continue;
                const cv::Vec3d p = depth.depthVal(cv::Point2d(x, y), nullptr, nullptr);
                if (p[2] > DBL_EPSILON)
                    points.push_back(p);
            }
        return points;
    }

    // The nearest (at most 100) sparse points, then those within the radius:
    // OpenCV's k-d radius search misses about a tenth of the points in range
    // even with unlimited checks, its nearest-neighbour search does not.
    const double r = std::max(region.size.width, region.size.height) * 0.5 * kSearchMargin;
    const cv::Mat query = (cv::Mat_<float>(1, 2) << marker.ellipse.center.x, marker.ellipse.center.y);
    const int k = std::min(kMaxSparseNeighbours, m_sparse.rows);
    cv::Mat indices, distances;
    index->knnSearch(query, indices, distances, k, cv::flann::SearchParams(-1, 0.0f, false));
    const int n = std::min(k, static_cast<int>(indices.total()));
    double zmin = DBL_MAX;
    for (int i = 0; i < n; ++i) {
        const int row = indices.at<int>(i);
        if (row < 0 || row >= m_sparse.rows || !(distances.at<float>(i) <= r * r))
            continue;
        const float* cell = m_sparse.ptr<float>(row);
        if (cv::pointPolygonTest(corners, cv::Point2f(cell[0], cell[1]), false) <= 0)
            continue;
        points.emplace_back(cell[2], cell[3], cell[4]);
        zmin = std::min(zmin, static_cast<double>(cell[4]));
    }
    std::erase_if(points, [zmin](const cv::Vec3d& p) { return !(std::abs(p[2] - zmin) < kBackgroundStep); });
    return points;
}

void DetectMarkers::correctCentre(MarkerFeature& marker, const cv::Vec3d& normal, const cv::Vec3d& planePoint,
                                  cv::Vec3d& P) const
{
    const std::shared_ptr<const CameraSensor> sensor = m_sequence->cameraSensor()->sensor();
    cv::Mat rvec, identity = cv::Mat::eye(3, 3, CV_64F);
    cv::Rodrigues(identity, rvec);
    const EllipseDetectionDistortionCorrection correction(rvec, cv::Mat::zeros(3, 1, CV_64F), sensor);
    const double depth = (sensor->rotation() * P + sensor->translation())[2];
    const double diameter = correction.getNormedRealWorldDiameters({marker.ellipse})[0] * depth;
    EllipseDetectionDistortionCorrection::Circle circle;
    circle.centre = P;
    circle.normal = normal;
    circle.radius = static_cast<float>(diameter * 0.5);
    const cv::Vec2d shift = correction.getCorrections({circle})[0];
    KYR_LOG(1000, L" marker id %d  center % f %f %f normal %f %f %f diameter: %f correction %f %f", marker.code, P[0],
            P[1], P[2], normal[0], normal[1], normal[2], diameter, shift[0], shift[1]);
    marker.imagePosition += cv::Point2d(shift[0], shift[1]);
    marker.normalisedPosition = undistorted(*sensor, marker.imagePosition);
    if (const std::optional<cv::Vec3d> moved = intersect(rayOf(*sensor, marker.normalisedPosition), normal, planePoint))
        P = *moved;
}

void DetectMarkers::verifyMarker(MarkerFeature& marker, cv::flann::Index* index) const
{
    if (!m_frame)
        return;
    if (referencePosition(marker))
        return;
    const SmartPtr<KyrData::DepthData>& depth = m_frame->depthData();
    if (!depth || depth->nDepthVals() <= 0)
        return;
    if (m_fastMode) {
        marker.position3D = depth->depthVal(marker.imagePosition, nullptr, nullptr);
        marker.fitResidual = 0.0;
        if (marker.position3D[2] > DBL_EPSILON)
            return;
    }
    const std::vector<cv::Vec3d> points = depthPoints(marker, usableSparse(m_sparse) ? index : nullptr);
    if (static_cast<int>(points.size()) < m_minDotsOnMarker)
        return;
    const std::optional<PlaneFit> plane = fitPlane(points);
    if (!plane)
        return;
    const Sequence::SensorPtr sensor = m_sequence ? m_sequence->cameraSensor() : Sequence::SensorPtr();
    if (!sensor || !sensor->sensor())
        return;
    cv::Vec3d P = intersect(rayOf(*sensor->sensor(), marker.normalisedPosition), plane->normal, plane->point)
                      .value_or(cv::Vec3d(0, 0, 0));
    if (plane->count < kMinPlanePoints || plane->residual > m_maxPlaneResidual ||
        !(plane->leverage(P) <= kMaxCentreLeverage))
        return;
    if (!m_fastMode)
        correctCentre(marker, plane->normal, plane->point, P);
    marker.position3D = P;
    marker.fitResidual = plane->residual;
}

} // namespace Tamv6m2p4i30t0
