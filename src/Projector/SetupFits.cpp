#include "src/Projector/SetupFits.h"

#include "src/Base/AttrAccess.h"
#include "src/Reconstruction/Reconstructor_laserdots_3D.h"

#include <Eigen/Eigenvalues>
#include <Eigen/QR>
#include <opencv2/flann.hpp>

#include <cmath>

namespace Kyr::Projector {

using Vek_1_1::String;

PlaneParam fitPlane(const std::vector<Eigen::Vector3d>& points)
{
    PlaneParam plane;
    if (points.size() < 3)
        return plane;
    Eigen::Vector3d mean = Eigen::Vector3d::Zero();
    for (const auto& p : points)
        mean += p;
    mean /= static_cast<double>(points.size());
    Eigen::Matrix3d scatter = Eigen::Matrix3d::Zero();
    for (const auto& p : points)
        scatter += (p - mean) * (p - mean).transpose();
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(scatter);
    const Eigen::Vector3d spread = solver.eigenvalues();
    if (!(spread(1) > 1e-12 * std::max(1.0, spread(2))))
        return plane; // on one line
    plane.point = mean;
    plane.normal = solver.eigenvectors().col(0).normalized();
    if (plane.normal.dot(mean) > 0.0)
        plane.normal = -plane.normal; // faces the origin, as the host's plane fit: distance() >= 0
    double sum = 0.0;
    for (const auto& p : points) {
        const double d = (p - mean).dot(plane.normal);
        sum += d * d;
    }
    plane.rms = std::sqrt(sum / static_cast<double>(points.size()));
    plane.valid = true;
    return plane;
}

double fitSphere(Eigen::Vector3d& centre, double& radius, const std::vector<Eigen::Vector3d>& points)
{
    if (points.size() < 4)
        return -1.0;
    const auto n = static_cast<Eigen::Index>(points.size());
    Eigen::MatrixXd a(n, 4);
    Eigen::VectorXd b(n);
    for (Eigen::Index i = 0; i < n; ++i) {
        const Eigen::Vector3d& p = points[static_cast<std::size_t>(i)];
        a.row(i) << 1.0, p.x(), p.y(), p.z();
        b(i) = -p.squaredNorm();
    }
    const Eigen::Vector4d x = a.householderQr().solve(b);
    centre = -0.5 * x.tail<3>();
    radius = std::sqrt(centre.squaredNorm() - x(0));
    double sum = 0.0;
    for (const auto& p : points) {
        const double r = (p - centre).norm() - radius;
        sum += r * r;
    }
    return std::sqrt(sum / static_cast<double>(points.size()));
}

int findSpheres(const std::vector<cv::Point3f>& points, std::vector<cv::Vec4f>& spheres, std::vector<int>& queryIndices)
{
    queryIndices.clear();
    spheres.clear();
    if (points.empty())
        return 0;
    cv::Mat data(static_cast<int>(points.size()), 3, CV_32F);
    for (int i = 0; i < data.rows; ++i) {
        data.at<float>(i, 0) = points[static_cast<std::size_t>(i)].x;
        data.at<float>(i, 1) = points[static_cast<std::size_t>(i)].y;
        data.at<float>(i, 2) = points[static_cast<std::size_t>(i)].z;
    }
    cv::flann::Index index(data, cv::flann::KDTreeIndexParams(1), cvflann::FLANN_DIST_L2);
    const cv::flann::SearchParams params(-1, 0.0f, false);

    struct Cluster {
        Eigen::Vector3d reference;
        std::vector<Eigen::Vector3d> entries; // reference centre, then the accepted query points
        Eigen::Vector3d firstCentre;
        double firstRadius;
    };
    std::vector<Cluster> clusters;
    constexpr int kMaxNeighbours = 101;
    std::vector<int> found(kMaxNeighbours);
    std::vector<float> dists(kMaxNeighbours);
    std::vector<Eigen::Vector3d> neighbourhood;
    for (int i = 0; i < data.rows; ++i) {
        const int count = index.radiusSearch(data.row(i), found, dists, 0.0025, kMaxNeighbours, params);
        const int used = std::min(count, kMaxNeighbours);
        neighbourhood.clear();
        for (int k = 0; k < used; ++k) {
            const cv::Point3f& q = points[static_cast<std::size_t>(found[static_cast<std::size_t>(k)])];
            neighbourhood.emplace_back(q.x, q.y, q.z);
        }
        Eigen::Vector3d centre = Eigen::Vector3d::Zero();
        double radius = 0.0;
        const double rms = fitSphere(centre, radius, neighbourhood);
        if (!(rms >= 0.0 && rms < 0.002 && used > 25 && radius > 0.06 && radius < 0.08))
            continue;
        // A flat patch (the border of a wall) also fits a 7 cm sphere within
        // 2 mm: a neighbourhood counts only when the sphere explains it
        // clearly better than a plane.
        if (!(fitPlane(neighbourhood).rms > 2.0 * rms))
            continue;
        Cluster* join = nullptr;
        for (auto& c : clusters)
            if ((c.reference - centre).norm() < 0.05) {
                join = &c;
                break;
            }
        const cv::Point3f& q = points[static_cast<std::size_t>(i)];
        const Eigen::Vector3d query(q.x, q.y, q.z);
        if (join)
            join->entries.push_back(query);
        else
            clusters.push_back({centre, {centre, query}, centre, radius});
        queryIndices.push_back(i);
    }
    spheres.resize(clusters.size());
    for (std::size_t k = 0; k < clusters.size(); ++k) {
        Cluster& c = clusters[k];
        c.entries.front() = c.entries[1];
        Eigen::Vector3d centre = c.firstCentre;
        double radius = c.firstRadius;
        // Fewer than four entries cannot be refitted: the first neighbourhood's fit stands.
        fitSphere(centre, radius, c.entries);
        spheres[k] = cv::Vec4f(static_cast<float>(centre.x()), static_cast<float>(centre.y()),
                               static_cast<float>(centre.z()), static_cast<float>(radius));
    }
    return static_cast<int>(clusters.size());
}

namespace {
// The points nearer than limit (an exact plane, RMS 0, keeps its points).
std::vector<std::size_t> nearer(const std::vector<Eigen::Vector3d>& points, const PlaneParam& plane, double limit)
{
    limit = std::max(limit, 1e-12);
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < points.size(); ++i)
        if (std::abs((points[i] - plane.point).dot(plane.normal)) < limit)
            kept.push_back(i);
    return kept;
}
std::vector<Eigen::Vector3d> pick(const std::vector<Eigen::Vector3d>& points, const std::vector<std::size_t>& which)
{
    std::vector<Eigen::Vector3d> out;
    out.reserve(which.size());
    for (std::size_t i : which)
        out.push_back(points[i]);
    return out;
}
} // namespace

PlaneParam fitPlaneRobust(const std::vector<Eigen::Vector3d>& points, std::vector<int>& outIds,
                          const std::vector<int>& ids)
{
    PlaneParam plane = fitPlane(points);
    if (!plane.valid)
        return plane;
    plane = fitPlane(pick(points, nearer(points, plane, 2.0 * plane.rms)));
    if (!plane.valid)
        return plane;
    const std::vector<std::size_t> wide = nearer(points, plane, 10.0 * plane.rms);
    for (std::size_t i : wide)
        outIds.push_back(ids[i]);
    return fitPlane(pick(points, wide));
}

PlaneParam fitPlaneInBeamWindow(const std::vector<cv::Point3f>& points, const std::vector<std::int32_t>& flags,
                                const cv::Mat& laserBeams, Tamv6m2p4i30t0::AttrContainer& options,
                                std::vector<int>& outIds)
{
    outIds.clear();
    std::vector<Eigen::Vector3d> kept;
    std::vector<int> ids;
    const bool table = laserBeams.type() == CV_64F && laserBeams.cols >= 3;
    for (std::size_t i = 0; i < points.size() && i < flags.size(); ++i) {
        const int width = getOptionValue<int>(options, String(L"PlaneFitWidth"), 300);
        const int height = getOptionValue<int>(options, String(L"PlaneFitHeight"), 200);
        const int offX = getOptionValue<int>(options, String(L"PlaneFitOffX"), 0);
        const int offY = getOptionValue<int>(options, String(L"PlaneFitOffY"), 0);
        const int beam = flags[i] & Reconstructor_laserdots_3D::kBeamMask;
        if (!table || beam >= laserBeams.rows)
            continue;
        const double x = laserBeams.at<double>(beam, 1);
        const double y = laserBeams.at<double>(beam, 2);
        if (offX - width < x && x < offX + width && offY - height < y && y < offY + height) {
            kept.emplace_back(points[i].x, points[i].y, points[i].z);
            ids.push_back(static_cast<int>(i));
        }
    }
    return fitPlaneRobust(kept, outIds, ids);
}

} // namespace Kyr::Projector
