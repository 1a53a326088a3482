#include "src/Projector/SetupFits.h"

#include "src/Base/AttrAccess.h"
#include "src/Reconstruction/Reconstructor_laserdots_3D.h"

#include <Eigen/Eigenvalues>
#include <Eigen/QR>
#include <nanoflann.hpp>

#include "Parallel/ParallelRanges.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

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

namespace {

// The points as a k-d tree sees them.
struct PointCloud {
    const std::vector<cv::Point3f>& points;
    std::size_t kdtree_get_point_count() const { return points.size(); }
    float kdtree_get_pt(std::size_t i, std::size_t d) const
    {
        const cv::Point3f& p = points[i];
        return d == 0 ? p.x : d == 1 ? p.y : p.z;
    }
    template <class Box>
    bool kdtree_get_bbox(Box&) const
    {
        return false;
    }
};
using PointTree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, PointCloud>, PointCloud, 3,
                                                      std::uint32_t>;

// Squared distance summed in single precision, one axis after the other.
float squaredDistance(const cv::Point3f& a, const cv::Point3f& b)
{
    float d = 0.0f;
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    d += dx * dx;
    d += dy * dy;
    d += dz * dz;
    return d;
}

constexpr float kSearchRadius2 = 0.0025f; // a distance of 0.05
constexpr std::size_t kMaxNeighbours = 101;

// The exact radius search of one query point: every point whose squared
// distance is at most the radius, nearest first (equal distances by index),
// the first kMaxNeighbours of them kept. Returns how many lie within the radius.
std::size_t neighboursOf(const PointTree& tree, const std::vector<cv::Point3f>& points, std::size_t i,
                         std::vector<std::pair<std::uint32_t, float>>& hits,
                         std::vector<std::pair<float, std::uint32_t>>& near)
{
    const float query[3] = {points[i].x, points[i].y, points[i].z};
    // A slightly wider search; the radius itself is applied below.
    tree.radiusSearch(query, kSearchRadius2 * 1.001f, hits, nanoflann::SearchParams(0, 0.0f, false));
    near.clear();
    for (const auto& h : hits) {
        const float d = squaredDistance(points[h.first], points[i]);
        if (d <= kSearchRadius2)
            near.emplace_back(d, h.first);
    }
    const std::size_t kept = std::min(near.size(), kMaxNeighbours);
    if (kept < near.size())
        std::nth_element(near.begin(), near.begin() + static_cast<std::ptrdiff_t>(kept), near.end());
    std::sort(near.begin(), near.begin() + static_cast<std::ptrdiff_t>(kept));
    return near.size();
}

// The fit of one query point's neighbourhood, when it is accepted.
struct Candidate {
    bool accepted = false;
    Eigen::Vector3d centre = Eigen::Vector3d::Zero();
    double radius = 0.0;
};

Candidate candidateAt(const PointTree& tree, const std::vector<cv::Point3f>& points, std::size_t i,
                      std::vector<std::pair<std::uint32_t, float>>& hits,
                      std::vector<std::pair<float, std::uint32_t>>& near, std::vector<Eigen::Vector3d>& neighbourhood)
{
    const std::size_t used = std::min(neighboursOf(tree, points, i, hits, near), kMaxNeighbours);
    neighbourhood.clear();
    for (std::size_t k = 0; k < used; ++k) {
        const cv::Point3f& q = points[near[k].second];
        neighbourhood.emplace_back(q.x, q.y, q.z);
    }
    Candidate c;
    const double rms = fitSphere(c.centre, c.radius, neighbourhood);
    if (!(rms >= 0.0 && rms < 0.002 && used > 25 && c.radius > 0.06 && c.radius < 0.08))
        return c;
    // A flat patch (the border of a wall) also fits a 7 cm sphere within
    // 2 mm: a neighbourhood counts only when the sphere explains it
    // clearly better than a plane.
    c.accepted = fitPlane(neighbourhood).rms > 2.0 * rms;
    return c;
}

} // namespace

int findSpheres(const std::vector<cv::Point3f>& points, std::vector<cv::Vec4f>& spheres, std::vector<int>& queryIndices)
{
    queryIndices.clear();
    spheres.clear();
    if (points.empty())
        return 0;
    const PointCloud cloud{points};
    PointTree tree(3, cloud, nanoflann::KDTreeSingleIndexAdaptorParams(10));
    tree.buildIndex();

    // Every query point's search and fit on its own; the clusters then in point order.
    std::vector<Candidate> candidates(points.size());
    parallel::forEachRange(
        points.size(),
        [&](std::size_t begin, std::size_t end) {
            std::vector<std::pair<std::uint32_t, float>> hits;
            std::vector<std::pair<float, std::uint32_t>> near;
            std::vector<Eigen::Vector3d> neighbourhood;
            for (std::size_t i = begin; i < end; ++i)
                candidates[i] = candidateAt(tree, points, i, hits, near, neighbourhood);
        },
        64);

    struct Cluster {
        Eigen::Vector3d reference;
        std::vector<Eigen::Vector3d> entries; // reference centre, then the accepted query points
        Eigen::Vector3d firstCentre;
        double firstRadius;
    };
    std::vector<Cluster> clusters;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Candidate& c = candidates[i];
        if (!c.accepted)
            continue;
        Cluster* join = nullptr;
        for (auto& k : clusters)
            if ((k.reference - c.centre).norm() < 0.05) {
                join = &k;
                break;
            }
        const Eigen::Vector3d query(points[i].x, points[i].y, points[i].z);
        if (join)
            join->entries.push_back(query);
        else
            clusters.push_back({c.centre, {c.centre, query}, c.centre, c.radius});
        queryIndices.push_back(static_cast<int>(i));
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

namespace {
// An int option read anew at every call: the first read goes through the
// option store (creating the option with its default); later reads take the
// current value of the attribute found then, held alive here. An option
// stored under another type is read through the store every time. Only this
// thread sets its pending cached attribute, so that is checked once.
class OptionReader {
public:
    OptionReader(Tamv6m2p4i30t0::AttrContainer& options, const wchar_t* name, int fallback)
        : m_options(options), m_name(name), m_default(fallback),
          m_pending(Tamv6m2p4i30t0::Attribute::isCachedAttributePending())
    {
    }
    int operator()()
    {
        if (m_typed)
            return m_pending ? m_typed->value() : m_typed->storedValue();
        const int value = getOptionValue<int>(m_options, m_name, m_default);
        if (!m_looked) {
            m_looked = true;
            m_held = Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Attribute>(m_options.findAttribute(m_name));
            m_typed = dynamic_cast<const Tamv6m2p4i30t0::Attr<int>*>(m_held.get());
        }
        return value;
    }

private:
    Tamv6m2p4i30t0::AttrContainer& m_options;
    String m_name;
    int m_default;
    bool m_pending;
    bool m_looked = false;
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Attribute> m_held;
    const Tamv6m2p4i30t0::Attr<int>* m_typed = nullptr;
};
} // namespace

PlaneParam fitPlaneInBeamWindow(const std::vector<cv::Point3f>& points, const std::vector<std::int32_t>& flags,
                                const cv::Mat& laserBeams, Tamv6m2p4i30t0::AttrContainer& options,
                                std::vector<int>& outIds)
{
    outIds.clear();
    std::vector<Eigen::Vector3d> kept;
    std::vector<int> ids;
    const bool table = laserBeams.type() == CV_64F && laserBeams.cols >= 3;
    OptionReader readWidth(options, L"PlaneFitWidth", 300), readHeight(options, L"PlaneFitHeight", 200),
        readOffX(options, L"PlaneFitOffX", 0), readOffY(options, L"PlaneFitOffY", 0);
    for (std::size_t i = 0; i < points.size() && i < flags.size(); ++i) {
        const int width = readWidth();
        const int height = readHeight();
        const int offX = readOffX();
        const int offY = readOffY();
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
