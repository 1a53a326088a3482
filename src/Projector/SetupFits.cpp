#include "src/Projector/SetupFits.h"

#include "src/Base/OptionAccess.h"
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

namespace {

// The mean and scatter of a point selection in one pass, the sums taken about
// the selection's first point so that far-off points keep their precision.
class PlaneMoments {
public:
    explicit PlaneMoments(const Eigen::Vector3d& origin) : m_origin(origin) {}
    void add(const Eigen::Vector3d& p)
    {
        const double x = p.x() - m_origin.x(), y = p.y() - m_origin.y(), z = p.z() - m_origin.z();
        m_x += x;
        m_y += y;
        m_z += z;
        m_xx += x * x;
        m_xy += x * y;
        m_xz += x * z;
        m_yy += y * y;
        m_yz += y * z;
        m_zz += z * z;
        ++m_count;
    }
    std::size_t count() const { return m_count; }
    Eigen::Vector3d mean() const { return m_origin + Eigen::Vector3d(m_x, m_y, m_z) / static_cast<double>(m_count); }
    Eigen::Matrix3d scatter() const
    {
        const Eigen::Vector3d sum(m_x, m_y, m_z);
        Eigen::Matrix3d s;
        s << m_xx, m_xy, m_xz, m_xy, m_yy, m_yz, m_xz, m_yz, m_zz;
        return s - sum * sum.transpose() / static_cast<double>(m_count);
    }

private:
    Eigen::Vector3d m_origin;
    double m_x = 0.0, m_y = 0.0, m_z = 0.0;
    double m_xx = 0.0, m_xy = 0.0, m_xz = 0.0, m_yy = 0.0, m_yz = 0.0, m_zz = 0.0;
    std::size_t m_count = 0;
};

// The plane through the selection's mean across its least spread; the RMS is
// left to the caller.
PlaneParam planeOf(const PlaneMoments& moments)
{
    PlaneParam plane;
    if (moments.count() < 3)
        return plane;
    const Eigen::Vector3d mean = moments.mean();
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(moments.scatter());
    const Eigen::Vector3d spread = solver.eigenvalues();
    if (!(spread(1) > 1e-12 * std::max(1.0, spread(2))))
        return plane; // on one line
    plane.point = mean;
    plane.normal = solver.eigenvectors().col(0).normalized();
    if (plane.normal.dot(mean) > 0.0)
        plane.normal = -plane.normal; // faces the origin, as the host's plane fit: distance() >= 0
    plane.valid = true;
    return plane;
}

// The least-squares plane of the kept points without its RMS (invalid when
// none is kept); moments about the first kept point.
template <class Keep>
PlaneParam planeOfSelection(const std::vector<Eigen::Vector3d>& points, Keep keep, std::size_t& count)
{
    std::size_t i = 0;
    while (i < points.size() && !keep(i))
        ++i;
    count = 0;
    if (i == points.size())
        return {};
    PlaneMoments moments(points[i]);
    for (; i < points.size(); ++i)
        if (keep(i))
            moments.add(points[i]);
    count = moments.count();
    return planeOf(moments);
}

// The least-squares plane of the points i for which keep(i) holds: one pass
// for the moments, one for the RMS about the plane.
template <class Keep>
PlaneParam fitSelection(const std::vector<Eigen::Vector3d>& points, Keep keep)
{
    std::size_t count = 0;
    PlaneParam plane = planeOfSelection(points, keep, count);
    if (!plane.valid)
        return plane;
    double sum = 0.0;
    for (std::size_t i = 0; i < points.size(); ++i)
        if (keep(i)) {
            const double d = (points[i] - plane.point).dot(plane.normal);
            sum += d * d;
        }
    plane.rms = std::sqrt(sum / static_cast<double>(count));
    return plane;
}

} // namespace

PlaneParam fitPlane(const std::vector<Eigen::Vector3d>& points)
{
    return fitSelection(points, [](std::size_t) { return true; });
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
// The points' signed distances from the plane, in point order.
void distancesTo(const std::vector<Eigen::Vector3d>& points, const PlaneParam& plane, std::vector<double>& out)
{
    out.resize(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        out[i] = (points[i] - plane.point).dot(plane.normal);
}

// Whether a distance counts as nearer than limit (an exact plane, RMS 0,
// keeps its points).
class Nearer {
public:
    Nearer(const std::vector<double>& distances, double limit) : m_distances(distances), m_limit(std::max(limit, 1e-12))
    {
    }
    bool operator()(std::size_t i) const { return std::abs(m_distances[i]) < m_limit; }

private:
    const std::vector<double>& m_distances;
    double m_limit;
};

// The RMS of the kept distances.
template <class Keep>
double rmsOf(const std::vector<double>& distances, Keep keep, std::size_t count)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < distances.size(); ++i)
        if (keep(i))
            sum += distances[i] * distances[i];
    return std::sqrt(sum / static_cast<double>(count));
}

// The robust plane: the fit of all, then of those nearer than 2 x its RMS,
// then of those nearer than 10 x that fit's RMS, whose ids are appended to
// outIds. Each fit's distances are taken once, for its RMS and the next
// selection.
PlaneParam robustPlane(const std::vector<Eigen::Vector3d>& points, std::vector<int>& outIds, const std::vector<int>& ids)
{
    const auto all = [](std::size_t) { return true; };
    std::size_t count = 0;
    PlaneParam plane = planeOfSelection(points, all, count);
    if (!plane.valid)
        return plane;
    std::vector<double> first, second;
    distancesTo(points, plane, first);
    plane.rms = rmsOf(first, all, count);

    const Nearer near(first, 2.0 * plane.rms);
    plane = planeOfSelection(points, near, count);
    if (!plane.valid)
        return plane;
    distancesTo(points, plane, second);
    plane.rms = rmsOf(second, near, count);

    const Nearer wide(second, 10.0 * plane.rms);
    for (std::size_t i = 0; i < points.size(); ++i)
        if (wide(i))
            outIds.push_back(ids[i]);
    plane = planeOfSelection(points, wide, count);
    if (!plane.valid)
        return plane;
    distancesTo(points, plane, first);
    plane.rms = rmsOf(first, wide, count);
    return plane;
}
} // namespace

PlaneParam fitPlaneRobust(const std::vector<Eigen::Vector3d>& points, std::vector<int>& outIds,
                          const std::vector<int>& ids)
{
    return robustPlane(points, outIds, ids);
}

namespace {
// An int option read anew at every call: the first read goes through the
// option store (creating the option with its default); later reads take the
// current value of the attribute found then, held alive here. An option
// stored under another type is read through the store every time. Only this
// thread sets its pending cached attribute, so that is checked once.
class OptionReader {
public:
    OptionReader(Tamv6m2p4i30t0::AttrContainer& options, const OptionKey<int>& key)
        : m_options(options), m_key(key), m_name(key.name()),
          m_pending(Tamv6m2p4i30t0::Attribute::isCachedAttributePending())
    {
    }
    // The held int attribute, when later reads need no pending check: its
    // stored value is then what every read gives.
    const Tamv6m2p4i30t0::Attr<int>* direct() const { return m_pending ? nullptr : m_typed; }
    int operator()()
    {
        if (m_typed)
            return m_pending ? m_typed->value() : m_typed->storedValue();
        const int value = getOptionValue<int>(m_options, m_key);
        if (!m_looked) {
            m_looked = true;
            m_held = Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Attribute>(m_options.findAttribute(m_name));
            m_typed = dynamic_cast<const Tamv6m2p4i30t0::Attr<int>*>(m_held.get());
        }
        return value;
    }

private:
    Tamv6m2p4i30t0::AttrContainer& m_options;
    OptionKey<int> m_key;
    String m_name;
    bool m_pending;
    bool m_looked = false;
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Attribute> m_held;
    const Tamv6m2p4i30t0::Attr<int>* m_typed = nullptr;
};
} // namespace

namespace {
// The pattern-plane window of one point's test, its bounds strict. The bounds
// are converted once and kept while the options read for the next points
// give the same values.
class BeamWindow {
public:
    bool contains(int width, int height, int offX, int offY, double x, double y)
    {
        if (width != m_width || height != m_height || offX != m_offX || offY != m_offY)
            set(width, height, offX, offY);
        return m_left < x && x < m_right && m_bottom < y && y < m_top;
    }

private:
    void set(int width, int height, int offX, int offY)
    {
        m_width = width;
        m_height = height;
        m_offX = offX;
        m_offY = offY;
        m_left = static_cast<double>(offX - width);
        m_right = static_cast<double>(offX + width);
        m_bottom = static_cast<double>(offY - height);
        m_top = static_cast<double>(offY + height);
    }
    int m_width = 0, m_height = 0, m_offX = 0, m_offY = 0;
    double m_left = 0.0, m_right = 0.0, m_bottom = 0.0, m_top = 0.0;
};

} // namespace

PlaneParam fitPlaneInBeamWindow(const std::vector<cv::Point3f>& points, const std::vector<std::int32_t>& flags,
                                const cv::Mat& laserBeams, Tamv6m2p4i30t0::AttrContainer& options,
                                std::vector<int>& outIds)
{
    outIds.clear();
    std::vector<int> ids;
    ids.reserve(points.size());
    const bool table = laserBeams.type() == CV_64F && laserBeams.cols >= 3;
    const int rows = table ? laserBeams.rows : 0;
    // The table's layout read once: the appends below keep the compiler from
    // assuming it unchanged.
    const double* const beams = rows > 0 ? laserBeams.ptr<double>(0) : nullptr;
    const std::size_t rowStep = rows > 0 ? laserBeams.step1() : 0;
    OptionReader readWidth(options, L"PlaneFitWidth"), readHeight(options, L"PlaneFitHeight"),
        readOffX(options, L"PlaneFitOffX"), readOffY(options, L"PlaneFitOffY");
    BeamWindow window;
    const auto visit = [&](std::size_t i, int width, int height, int offX, int offY) {
        const int beam = flags[i] & Reconstructor_laserdots_3D::kBeamMask;
        if (beam >= rows)
            return;
        const double* row = beams + static_cast<std::size_t>(beam) * rowStep;
        if (window.contains(width, height, offX, offY, row[1], row[2]))
            ids.push_back(static_cast<int>(i));
    };
    const std::size_t count = std::min(points.size(), flags.size());
    std::size_t i = 0;
    // Through the readers until all four hold int attributes, then straight
    // from those attributes (still one read of each per point).
    for (; i < count; ++i) {
        visit(i, readWidth(), readHeight(), readOffX(), readOffY());
        if (readWidth.direct() && readHeight.direct() && readOffX.direct() && readOffY.direct()) {
            ++i;
            break;
        }
    }
    if (i < count) {
        const auto& width = *readWidth.direct();
        const auto& height = *readHeight.direct();
        const auto& offX = *readOffX.direct();
        const auto& offY = *readOffY.direct();
        for (; i < count; ++i)
            visit(i, width.storedValue(), height.storedValue(), offX.storedValue(), offY.storedValue());
    }
    // The window's points in double precision, one after the other.
    std::vector<Eigen::Vector3d> kept;
    kept.reserve(ids.size());
    for (const int k : ids) {
        const cv::Point3f& p = points[static_cast<std::size_t>(k)];
        kept.emplace_back(p.x, p.y, p.z);
    }
    return robustPlane(kept, outIds, ids);
}

} // namespace Kyr::Projector
